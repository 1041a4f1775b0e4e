"""HTML of the store's pages. Everything is inline: the store loads nothing from
another server, so it works offline and in tests."""

import json
from html import escape

from . import catalog

STYLE = """
:root { color-scheme: light; --ink:#1b1d21; --muted:#5d626c; --line:#d5d8de; --brand:#0b5cad;
        --bg:#f6f7f9; --card:#fff; --ok:#1d7a3a; --warn:#9a5b00; }
* { box-sizing: border-box; }
body { margin:0; font:15px/1.5 system-ui, sans-serif; color:var(--ink); background:var(--bg); }
a { color:var(--brand); }
header.top { display:flex; gap:20px; align-items:center; padding:10px 24px; background:#10243e; color:#fff; }
header.top a { color:#fff; text-decoration:none; font-weight:500; }
header.top .brand { font-weight:700; font-size:18px; letter-spacing:.02em; margin-right:12px; }
header.top form { margin-left:auto; }
header.top input { padding:6px 10px; border-radius:6px; border:0; width:260px; }
main { max-width:1100px; margin:0 auto; padding:24px; }
h1 { font-size:26px; margin:0 0 8px; }
.muted { color:var(--muted); }
.card { background:var(--card); border:1px solid var(--line); border-radius:8px; padding:16px 20px; margin:16px 0; }
.grid { display:grid; grid-template-columns:repeat(auto-fill, minmax(240px, 1fr)); gap:12px; }
table { width:100%; border-collapse:collapse; background:var(--card); }
th, td { text-align:left; padding:8px 10px; border-bottom:1px solid var(--line); }
td.num, th.num { text-align:right; font-variant-numeric:tabular-nums; }
tr.selected { background:#e8f0fb; }
.sku { font-family:ui-monospace, monospace; }
button, .button { padding:6px 12px; border-radius:6px; border:1px solid var(--brand); background:var(--brand); color:#fff; cursor:pointer; font:inherit; }
input, textarea, select { font:inherit; }
footer { max-width:1100px; margin:0 auto; padding:24px; color:var(--muted); font-size:13px; }
"""

# In-page navigation between product pages: links marked data-nav="push" load the
# next product without a full page load and add a history entry, as the store's
# quick-view does; choosing a variant only rewrites the query.
PRODUCT_SCRIPT = """
(function () {
  'use strict';
  function show(slug, push) {
    return fetch('/products/' + slug + '?view=fragment', { headers: { accept: 'application/json' } })
      .then(function (r) { if (!r.ok) throw new Error('status ' + r.status); return r.json(); })
      .then(function (f) {
        document.querySelector('main').innerHTML = f.main;
        document.title = f.title;
        if (push) history.pushState({ slug: slug }, '', '/products/' + slug);
        window.dispatchEvent(new CustomEvent('store:product', { detail: slug }));
      })
      .catch(function () { location.assign('/products/' + slug); });
  }
  document.addEventListener('click', function (e) {
    var a = e.target.closest && e.target.closest('a[data-nav="push"]');
    if (a && !e.defaultPrevented && e.button === 0 && !e.ctrlKey && !e.shiftKey && !e.metaKey) {
      e.preventDefault();
      show(a.dataset.slug, true);
      return;
    }
    var pick = e.target.closest && e.target.closest('button[data-pick]');
    if (pick) {
      document.querySelectorAll('tr.selected').forEach(function (tr) { tr.classList.remove('selected'); });
      pick.closest('tr').classList.add('selected');
      history.replaceState(history.state, '', location.pathname + '?variant=' + encodeURIComponent(pick.dataset.pick));
    }
  });
  window.addEventListener('popstate', function () {
    var m = /^\\/products\\/([a-z0-9-]+)\\/?$/.exec(location.pathname);
    if (m) show(m[1], false);
  });
  window.storeShowProduct = show;
})();
"""


def e(text):
    return escape(str(text), quote=True)


def layout(title, body, *, script="", cart_count=0, head=""):
    nav = (
        '<header class="top">'
        '<a class="brand" href="/workspace">Velmora Parts</a>'
        '<a href="/workspace">Workspace</a>'
        '<a href="/workspace/scan">Scan</a>'
        '<a href="/workspace/requests">Ask for parts</a>'
        '<a href="/products">Catalog</a>'
        '<a href="/account/orders">Orders</a>'
        f'<a href="/cart">Cart ({cart_count})</a>'
        '<form action="/search" role="search"><input type="search" name="q" '
        'placeholder="Search parts, SKUs" aria-label="Search the catalog"></form>'
        "</header>"
    )
    tail = f"<script>{script}</script>" if script else ""
    return (
        '<!doctype html><html lang="en"><head><meta charset="utf-8">'
        '<meta name="viewport" content="width=device-width, initial-scale=1">'
        f"<title>{e(title)}</title><style>{STYLE}</style>{head}</head><body>"
        f"{nav}<main>{body}</main>"
        "<footer>Velmora Parts Co. · 1200 Foundry Road, Dayton OH · Prices are base prices "
        "in US dollars before account discounts.</footer>"
        f"{tail}</body></html>"
    )


def product_link(p, push=False):
    attrs = f' data-nav="push" data-slug="{e(p["slug"])}"' if push else ""
    return f'<a href="/products/{e(p["slug"])}"{attrs}>{e(p["name"])}</a>'


def product_card(p):
    prices = [v["base_price_cents"] for v in p["variants"] if v["base_price_cents"] is not None]
    price = f"from {catalog.money(min(prices))}" if prices else "Price on request"
    return (
        f'<div class="card">{product_link(p)}<div class="muted">'
        f'{e(catalog.CATEGORY_NAMES[p["category"]])} · {len(p["variants"])} variants · '
        f"{e(price)}</div></div>"
    )


def product_main(p):
    rows = "".join(
        f'<tr data-sku="{e(v["sku"])}"><td class="sku">{e(v["sku"])}</td>'
        f'<td>{e(v["name"]) or "<span class=muted>Standard</span>"}</td>'
        f'<td class="num">{e(catalog.money(v["base_price_cents"]))}</td>'
        f'<td>{e(v["stock"] or "Call for availability")}</td>'
        f'<td><button type="button" data-pick="{e(v["sku"])}">Select</button></td></tr>'
        for v in p["variants"]
    )
    rel = "".join(f"<li>{product_link(r, push=True)}</li>" for r in catalog.related(p))
    rel_full = "".join(f"<li>{product_link(r)}</li>" for r in catalog.related(p, 2))
    return (
        f'<p class="muted"><a href="/products?category={e(p["category"])}">'
        f'{e(catalog.CATEGORY_NAMES[p["category"]])}</a></p>'
        f'<h1 data-slug="{e(p["slug"])}">{e(p["name"])}</h1>'
        f'<p>{e(p["about"] or "Sold " + p["unit"] + ".")}</p>'
        '<table><thead><tr><th>SKU</th><th>Variant</th><th class="num">Base price</th>'
        f"<th>Stock</th><th></th></tr></thead><tbody>{rows}</tbody></table>"
        '<form class="card" method="post" action="/cart/add">'
        f'<label>SKU <select name="sku">'
        + "".join(f'<option>{e(v["sku"])}</option>' for v in p["variants"])
        + '</select></label> <label>Quantity <input name="qty" type="number" value="1" min="1"></label> '
        '<button type="submit">Add to cart</button></form>'
        f'<div class="card"><h2>Related parts</h2><ul id="related">{rel}</ul>'
        f'<p class="muted">Open in a full page:</p><ul id="related-full">{rel_full}</ul></div>'
    )


def product_page(p, cart_count):
    return layout(f'{p["name"]} — Velmora Parts', product_main(p), script=PRODUCT_SCRIPT,
                  cart_count=cart_count)


def product_fragment(p):
    return json.dumps({"title": f'{p["name"]} — Velmora Parts', "main": product_main(p)})


def products_page(category, cart_count):
    items = [p for p in catalog.PRODUCTS if not category or p["category"] == category]
    cats = " · ".join(f'<a href="/products?category={c}">{e(n)}</a>' for c, n in catalog.CATEGORIES)
    title = catalog.CATEGORY_NAMES.get(category, "Catalog")
    body = (f"<h1>{e(title)}</h1><p>{cats} · <a href=\"/products\">All</a></p>"
            f'<div class="grid">{"".join(product_card(p) for p in items)}</div>')
    return layout(f"{title} — Velmora Parts", body, cart_count=cart_count)


def workspace_page(cart_count, orders):
    featured = [catalog.BY_SLUG[s] for s in (
        "deep-groove-ball-bearing-6200-2rs", "socket-head-cap-screw-din-912",
        "brass-elbow-90-npt", "o-ring-nitrile-as568", "roller-chain-ansi-40",
        "pneumatic-cylinder-iso-15552")]
    recent = "".join(
        f'<tr><td class="sku">{e(o["number"])}</td><td>{e(o["date"])}</td>'
        f'<td>{e(o["status"])}</td><td class="num">{e(catalog.money(o["total"]))}</td></tr>'
        for o in orders[:3])
    body = (
        "<h1>Workspace</h1><p class=\"muted\">Maintenance stores · Plant 2, Dayton</p>"
        '<form class="card" action="/workspace/scan"><label>Look up a part number '
        '<input name="code" autocomplete="off" placeholder="Scan or type a SKU"></label> '
        '<button type="submit">Look up</button></form>'
        f'<div class="card"><h2>Recent orders</h2><table><tbody>{recent}</tbody></table>'
        '<p><a href="/account/orders">All orders</a></p></div>'
        f'<h2>Frequently ordered</h2><div class="grid">{"".join(product_card(p) for p in featured)}</div>'
    )
    return layout("Workspace — Velmora Parts", body, cart_count=cart_count)


def scan_page(code, cart_count):
    form = ('<form class="card" action="/workspace/scan"><label>Part number '
            f'<input name="code" value="{e(code or "")}" autocomplete="off" autofocus></label> '
            '<button type="submit">Look up</button></form>')
    if code is None:
        body = ("<h1>Scan a part</h1><p>Scan a label with the barcode scanner, or type the "
                "part number.</p>" + form)
        return layout("Scan a part — Velmora Parts", body, cart_count=cart_count)
    hit = catalog.find_sku(code)
    if hit is None:
        body = (f'<h1>Scan: <span class="sku" id="code">{e(code)}</span></h1>'
                '<p id="result" data-found="false">No part found for this code.</p>' + form)
        return layout("No part found — Velmora Parts", body, cart_count=cart_count)
    p, v = hit
    body = (
        f'<h1>Scan: <span class="sku" id="code">{e(code)}</span></h1>'
        f'<div class="card" id="result" data-found="true" data-sku="{e(v["sku"])}">'
        f'<h2>{product_link(p)}</h2><p><span class="sku">{e(v["sku"])}</span> · {e(v["name"])}</p>'
        f'<p>{e(catalog.money(v["base_price_cents"]))} · {e(v["stock"] or "Call for availability")}</p>'
        "</div>" + form
    )
    return layout(f'{v["sku"]} — Velmora Parts', body, cart_count=cart_count)


def requests_page(cart_count, sent=None):
    done = (f'<div class="card" id="sent" role="status">Request {e(sent)} received. A parts '
            "specialist will answer within one working day.</div>") if sent else ""
    body = (
        "<h1>Ask for parts</h1><p>Can't find it in the catalog? Describe what you need.</p>" + done +
        '<form class="card" method="post" action="/workspace/requests" id="request-form">'
        '<p><label>Part number or description<br><input id="req-part" name="part" size="50"></label></p>'
        '<p><label>Quantity<br><input id="req-qty" name="qty" type="number" value="1"></label></p>'
        '<p><label>Needed by<br><select id="req-when" name="when"><option>This week</option>'
        "<option>Next week</option><option>No rush</option></select></label></p>"
        '<p><label>Details<br><textarea id="req-notes" name="notes" rows="4" cols="60"></textarea></label></p>'
        '<p>Drawing notes (rich text):</p><div id="req-rich" contenteditable="true" '
        'style="border:1px solid #ccc;min-height:3em;padding:6px;background:#fff"></div>'
        '<p><button type="submit">Send request</button></p></form>'
    )
    return layout("Ask for parts — Velmora Parts", body, cart_count=cart_count)


def cart_page(lines):
    rows = ""
    total = 0
    for sku, qty in lines:
        p, v = catalog.BY_SKU[sku]
        price = v["base_price_cents"]
        if price is not None:
            total += price * qty
        rows += (f'<tr><td class="sku">{e(sku)}</td><td>{product_link(p)} — {e(v["name"])}</td>'
                 f'<td class="num">{qty}</td><td class="num">{e(catalog.money(price))}</td></tr>')
    body = ("<h1>Cart</h1>" + (
        '<table id="cart"><thead><tr><th>SKU</th><th>Part</th><th class="num">Qty</th>'
        f'<th class="num">Base price</th></tr></thead><tbody>{rows}</tbody></table>'
        f'<p class="num">Subtotal: <strong>{e(catalog.money(total))}</strong></p>'
        if lines else '<p id="cart-empty">Your cart is empty.</p>'))
    return layout("Cart — Velmora Parts", body, cart_count=len(lines))


def orders_page(orders, cart_count):
    rows = "".join(
        f'<tr><td class="sku">{e(o["number"])}</td><td>{e(o["date"])}</td><td>{e(o["po"])}</td>'
        f'<td>{e(o["status"])}</td><td class="num">{e(catalog.money(o["total"]))}</td></tr>'
        for o in orders)
    body = ('<h1>Orders</h1><table id="orders"><thead><tr><th>Order</th><th>Date</th><th>PO</th>'
            f'<th>Status</th><th class="num">Total</th></tr></thead><tbody>{rows}</tbody></table>')
    return layout("Orders — Velmora Parts", body, cart_count=cart_count)


def search_page(q, cart_count):
    if q is None or not q.strip():
        body = ('<h1>Search the catalog</h1><form class="card" action="/search">'
                '<input type="search" name="q" id="q" size="40" autofocus> <button>Search</button></form>')
        return layout("Search — Velmora Parts", body, cart_count=cart_count)
    hits = catalog.search(q)
    found = "".join(product_card(p) for p in hits)
    body = (f'<h1>Results for “{e(q)}”</h1><p class="muted" id="count">{len(hits)} products</p>'
            f'<div class="grid" id="results">{found or "<p>No products match.</p>"}</div>')
    return layout(f"{q} — Search — Velmora Parts", body, cart_count=cart_count)


def not_found_page(path):
    body = (f'<h1>Page not found</h1><p>There is no page at <span class="sku">{e(path)}</span>.</p>'
            '<p><a href="/workspace">Back to the workspace</a></p>')
    return layout("Not found — Velmora Parts", body)


def error_page(status):
    return layout(f"Error {status} — Velmora Parts",
                  f"<h1>Something went wrong</h1><p>The store answered with status {status}.</p>")
