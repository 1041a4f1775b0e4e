"""Pages under /test/ for the window's navigation cases: links, frames, popups,
blob URLs, downloads, and a key log for keyboard tests. Every element a test
acts on has an id; results a test reads are kept on `window.__test`."""

import json
from html import escape


def _page(title, body, script=""):
    tail = f"<script>{script}</script>" if script else ""
    return (
        '<!doctype html><html lang="en"><head><meta charset="utf-8">'
        f"<title>{escape(title)}</title>"
        "<style>body{font:15px/1.5 system-ui,sans-serif;margin:24px}a,button{display:block;margin:6px 0}"
        "iframe{width:480px;height:160px;border:1px solid #999}</style></head>"
        f"<body>{body}{tail}</body></html>"
    )


def _urls_script(urls):
    return "window.__test = { urls: " + json.dumps(urls) + " };"


def landing(listener, origin):
    return _page("Landing", f'<h1 id="landing">Landing page</h1><p id="listener">{escape(listener)}</p>'
                 f'<p id="origin">{escape(origin)}</p>')


def embed(listener):
    return _page("Embedded", f'<p id="embedded">Embedded document from {escape(listener)}</p>')


def index():
    links = ["links", "popups", "base-blank", "blob", "keys", "frame?kind=cross",
             "frame?kind=site", "frame?kind=blank", "frame?kind=srcdoc", "frame?kind=data",
             "frame?kind=blob", "frame?kind=http"]
    return _page("Test pages", "<h1>Test pages</h1>" +
                 "".join(f'<a href="/test/{escape(x)}">{escape(x)}</a>' for x in links))


def links(urls):
    def a(id_, href, text, extra=""):
        return f'<a id="{id_}" href="{escape(href)}"{extra}>{escape(text)}</a>' if href else ""

    other, http, alt = urls.get("other"), urls.get("http"), urls.get("alt")
    body = "<h1>Links</h1>" + "".join([
        a("site", "/test/landing?via=link", "Same site"),
        a("site-absolute", urls["site"] + "/test/landing?via=absolute#part", "Same site, absolute with fragment"),
        a("other-origin", other and other + "/test/landing?via=link", "Another https origin"),
        a("site-http", http and http + "/test/landing?via=http", "The site under http"),
        a("site-other-port", alt and alt + "/test/landing?via=port", "The site on another port"),
        a("mailto", "mailto:orders@velmora.example?subject=Quote%20request", "Mail"),
        a("tel", "tel:+1-800-555-0123", "Phone"),
        a("ftp", "ftp://127.0.0.1/pub/catalog.pdf", "FTP"),
        a("file", "file:///etc/hostname", "File"),
        a("data", "data:text/html,%3Ch1%3Edata%3C%2Fh1%3E", "Data URL"),
        a("about-blank", "about:blank", "about:blank"),
        a("about-blank-fragment", "about:blank#x", "about:blank#x"),
        a("about-srcdoc", "about:srcdoc", "about:srcdoc"),
        a("other-scheme", "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567", "Magnet"),
        a("local-offline", "velmora://localhost/index.html?offline", "Saved catalog (local page)"),
        a("blank-site", "/test/landing?via=blank", "Same site in a new window", ' target="_blank"'),
        a("blank-other", other and other + "/test/landing?via=blank", "Another origin in a new window",
          ' target="_blank"'),
        a("blank-mailto", "mailto:orders@velmora.example", "Mail in a new window", ' target="_blank"'),
        a("download", "/test/files/price-list.csv", "Download the price list", ' download="price-list.csv"'),
        a("attachment", "/test/files/catalog.bin", "Attachment response"),
    ])
    return _page("Links", body, _urls_script(urls))


def base_blank(urls):
    other = urls.get("other")
    body = ('<h1>Base target _blank</h1><a id="site" href="/test/landing?via=base">Same site</a>' +
            (f'<a id="other-origin" href="{escape(other)}/test/landing?via=base">Another origin</a>' if other else ""))
    return _page("Base target", body, _urls_script(urls)).replace(
        "<head>", '<head><base target="_blank">', 1)


POPUP_SCRIPT = """
window.__test.opened = [];
function tryOpen(which, url) {
  var w = url === undefined ? window.open() : window.open(url);
  window.__test.opened.push({ which: which, result: w === null ? 'null' : 'window' });
  document.getElementById('result').textContent = which + ': ' + (w === null ? 'null' : 'window');
  return w === null ? 'null' : 'window';
}
document.addEventListener('click', function (e) {
  var b = e.target.closest('button[data-open]');
  if (!b) return;
  var u = b.dataset.url;
  tryOpen(b.id, b.dataset.open === 'none' ? undefined : u);
});
window.__test.tryOpen = tryOpen;
"""


def popups(urls):
    other = urls.get("other")

    def b(id_, url, text, mode="url"):
        if url is None:
            return ""
        return f'<button id="{id_}" data-open="{mode}" data-url="{escape(url)}">{escape(text)}</button>'

    body = "<h1>Window opening</h1>" + "".join([
        b("open-site", "/test/landing?via=open", "Open a site page"),
        b("open-other", other and other + "/test/landing?via=open", "Open another origin"),
        b("open-blank", "about:blank", "Open about:blank"),
        b("open-none", "", "Open with no address", "none"),
        b("open-mailto", "mailto:orders@velmora.example", "Open mail"),
        b("open-ftp", "ftp://127.0.0.1/pub/", "Open FTP"),
        b("open-local", "velmora://localhost/index.html?offline", "Open the local page"),
    ]) + '<p id="result" role="status"></p>'
    return _page("Popups", body, _urls_script(urls) + POPUP_SCRIPT)


BLOB_SCRIPT = """
var html = '<!doctype html><title>Blob page</title><h1 id="blob">Made by the site</h1>';
window.__test.blobUrl = URL.createObjectURL(new Blob([html], { type: 'text/html' }));
document.getElementById('go-blob').addEventListener('click', function () {
  location.href = window.__test.blobUrl;
});
document.getElementById('frame-blob').addEventListener('click', function () {
  var f = document.createElement('iframe');
  f.id = 'f';
  f.src = window.__test.blobUrl;
  document.body.appendChild(f);
});
"""


def blob(urls):
    body = ('<h1>Blob URL</h1><button id="go-blob">Go to a blob URL made here</button>'
            '<button id="frame-blob">Frame a blob URL made here</button>')
    return _page("Blob", body, _urls_script(urls) + BLOB_SCRIPT)


FRAME_KINDS = ("cross", "site", "blank", "srcdoc", "data", "blob", "http", "other-port")


def frame(urls, kind):
    other, http, alt = urls.get("other"), urls.get("http"), urls.get("alt")
    script = _urls_script(urls) + "window.__test.kind = " + json.dumps(kind) + ";"
    srcs = {
        "cross": other and other + "/test/embed?kind=cross",
        "site": "/test/embed?kind=site",
        "blank": "about:blank",
        "data": "data:text/html,%3Cp%20id%3D%22embedded%22%3Edata%3C%2Fp%3E",
        "http": http and http + "/test/embed?kind=http",
        "other-port": alt and alt + "/test/embed?kind=other-port",
    }
    if kind == "srcdoc":
        tag = '<iframe id="f" srcdoc="&lt;p id=&quot;embedded&quot;&gt;inline&lt;/p&gt;"></iframe>'
    elif kind == "blob":
        tag = ""
        script += """
var u = URL.createObjectURL(new Blob(['<p id="embedded">blob</p>'], { type: 'text/html' }));
var f = document.createElement('iframe'); f.id = 'f'; f.src = u; document.body.appendChild(f);
"""
    elif srcs.get(kind):
        tag = f'<iframe id="f" src="{escape(srcs[kind])}"></iframe>'
    else:
        return None
    script += """
window.__test.frameLoads = 0;
addEventListener('load', function () {
  var f = document.getElementById('f');
  if (f) f.addEventListener('load', function () { window.__test.frameLoads++; });
});
"""
    return _page(f"Frame: {kind}", f'<h1>Frame: {escape(kind)}</h1>{tag}', script)


KEYS_SCRIPT = """
window.__test.keys = [];
function rec(phase) {
  return function (e) {
    window.__test.keys.push({ phase: phase, type: e.type, key: e.key, code: e.code, t: e.timeStamp,
      target: e.target.id || e.target.nodeName.toLowerCase(), prevented: e.defaultPrevented,
      ctrl: e.ctrlKey, shift: e.shiftKey, alt: e.altKey, meta: e.metaKey });
  };
}
document.addEventListener('keydown', rec('bubble'));
document.addEventListener('keyup', rec('bubble'));
window.__test.clear = function () { window.__test.keys.length = 0; };
"""


def keys(urls):
    body = ('<h1>Key log</h1><p>Keys that reach this page are kept in window.__test.keys.</p>'
            '<p><input id="field" autocomplete="off"></p><p><textarea id="area"></textarea></p>'
            '<p><select id="choice"><option>One</option><option>Two</option></select></p>'
            '<div id="rich" contenteditable="true" style="border:1px solid #999;min-height:2em"></div>'
            '<p><button id="plain">A button</button></p>')
    return _page("Key log", body, _urls_script(urls) + KEYS_SCRIPT)


PRICE_LIST = (
    "sku,name,base_price_usd\n"
    "6204-2RS,\"Deep Groove Ball Bearing, 6204-2RS\",8.45\n"
    "SHCS-M6-16,\"Socket Head Cap Screw M6 x 16\",14.65\n"
)
