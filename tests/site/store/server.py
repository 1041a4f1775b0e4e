"""The test store's servers: the store itself on one or more listeners (https on
127.0.0.1, optionally plain http, a second https port and a second origin), and a
plain-http control server on 127.0.0.1 through which tests read the request log
and script answers."""

import datetime
import json
import re
import secrets
import socket
import ssl
import sys
import threading
import time
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

from . import catalog, pages, testpages

MAX_BODY = 1 << 20
LOG_BODY = 64 * 1024
QUIET_ERRORS = (ConnectionError, TimeoutError, ssl.SSLError, OSError)

ORDERS = [
    {"number": "SO-104873", "date": "2025-03-03", "po": "PO-7781", "status": "Shipped", "total": 48215},
    {"number": "SO-104802", "date": "2025-02-26", "po": "PO-7764", "status": "Delivered", "total": 12990},
    {"number": "SO-104755", "date": "2025-02-19", "po": "PO-7750", "status": "Delivered", "total": 230455},
    {"number": "SO-104690", "date": "2025-02-11", "po": "PO-7731", "status": "Delivered", "total": 7640},
    {"number": "SO-104612", "date": "2025-01-30", "po": "PO-7702", "status": "Invoiced", "total": 31880},
    {"number": "SO-104577", "date": "2025-01-24", "po": "PO-7695", "status": "Delivered", "total": 5290},
]

DEMO_NOTICES = [
    ("Order SO-{n} has shipped", "2 parcels via UPS Ground; expected delivery in 2 business days."),
    ("Back in stock: 6204-2RS", "Deep groove ball bearings 6204-2RS are available again from the Dayton warehouse."),
    ("Price update for fittings", "Brass NPT fittings change price on the 1st; open quotes keep their prices for 30 days."),
    ("Request RQ-{n} answered", "A parts specialist replied to your request for a custom shaft seal."),
    ("Delivery delay", "Orders placed after 3 pm ship on the next business day this week."),
]


def iso_now():
    now = datetime.datetime.now(datetime.timezone.utc)
    return now.isoformat(timespec="milliseconds").replace("+00:00", "Z")


def cursor_text(seq):
    return f"n-{seq:06d}"


def cursor_seq(text):
    m = re.fullmatch(r"n-(\d{1,12})", text or "")
    return int(m.group(1)) if m else 0


class State:
    """Everything the store remembers; one lock guards it all."""

    def __init__(self, log_path=None, verbose=False):
        self.lock = threading.Condition()
        self.log_file = open(log_path, "a", encoding="utf-8") if log_path else None
        self.verbose = verbose
        self.urls = {}
        self.listeners = {}
        self.reset()

    def reset(self):
        with self.lock:
            self.seq = 0
            self.log = []
            self.rules = []
            self.rule_seq = 0
            self.hang = set()  # listener names that accept but never answer
            self.reset_connections = set()  # listener names that reset every connection
            self.notices = []
            self.devices = {}
            self.cart = []
            self.at = None
            self.requests_sent = 0
            self.lock.notify_all()

    # Request log
    def record(self, entry):
        with self.lock:
            self.seq += 1
            entry["seq"] = self.seq
            self.log.append(entry)
            return entry

    def finish(self, entry, status, note=None):
        with self.lock:
            entry["status"] = status
            if note:
                entry["note"] = note
            if self.log_file:
                self.log_file.write(json.dumps(entry, ensure_ascii=False) + "\n")
                self.log_file.flush()
        if self.verbose:
            print(f'{entry["listener"]} {entry["method"]} {entry["target"]} -> {status}',
                  file=sys.stderr, flush=True)

    # Scripted answers
    def add_rule(self, rule):
        if not isinstance(rule, dict) or not (rule.get("path") or rule.get("path_prefix")):
            raise ValueError("a rule needs path or path_prefix")
        action = rule.get("action", "respond")
        if action not in ("respond", "drop", "hang", "reset"):
            raise ValueError("action must be respond, drop, hang or reset")
        with self.lock:
            self.rule_seq += 1
            rule = dict(rule, id=self.rule_seq, action=action, hits=0)
            self.rules.append(rule)
            return rule["id"]

    def take_rule(self, listener, method, path, query):
        with self.lock:
            for rule in self.rules:
                if rule.get("listener") and rule["listener"] != listener:
                    continue
                if rule.get("method") and rule["method"].upper() != method:
                    continue
                if rule.get("path") and rule["path"] != path:
                    continue
                if rule.get("path_prefix") and not path.startswith(rule["path_prefix"]):
                    continue
                if "query" in rule and rule["query"] != query:
                    continue
                rule["hits"] += 1
                if rule.get("times") is not None and rule["hits"] >= rule["times"]:
                    self.rules.remove(rule)
                return dict(rule)
        return None

    # Notices
    def publish(self, title, body):
        with self.lock:
            seq = len(self.notices) + 1
            self.notices.append({"id": cursor_text(seq), "title": title, "body": body,
                                 "published_at": iso_now()})
            return cursor_text(seq)

    def notices_after(self, after):
        with self.lock:
            start = min(cursor_seq(after), len(self.notices))
            batch = self.notices[start:start + 50]
            latest = start + len(batch)
            return batch, cursor_text(max(latest, cursor_seq(after)))


def answer_json(value, status=200):
    return status, "application/json; charset=utf-8", json.dumps(value, ensure_ascii=False).encode(), {
        "Cache-Control": "no-store"}


def answer_html(text, status=200):
    return status, "text/html; charset=utf-8", text.encode(), {"Cache-Control": "no-cache"}


def redirect(location, status=303):
    return status, "text/plain; charset=utf-8", b"", {"Location": location}


def product_record(p):
    # What the desktop endpoint sends; `url` and `unit` are extras that clients ignore.
    return {
        "slug": p["slug"], "name": p["name"], "category": catalog.CATEGORY_NAMES[p["category"]],
        "url": "/products/" + p["slug"],
        "variants": [{"sku": v["sku"], "name": v["name"], "base_price_cents": v["base_price_cents"],
                      "stock": v["stock"], "unit": p["unit"]} for v in p["variants"]],
    }


def route(state, listener, method, path, query, body):
    """The store's answer: (status, content type, body bytes, extra headers)."""
    q = parse_qs(query, keep_blank_values=True)

    def arg(name):
        v = q.get(name)
        return v[0] if v else None

    cart = len(state.cart)
    urls = state.urls
    get = method in ("GET", "HEAD")

    if path == "/" and get:
        return redirect("/workspace", 302)
    if path == "/robots.txt" and get:
        return 200, "text/plain; charset=utf-8", b"User-agent: *\nDisallow: /api/\nDisallow: /cart\n", {}
    if path == "/favicon.ico":
        return 204, None, b"", {}

    # Desktop endpoints
    if path == "/api/desktop/products" and get:
        slugs = [s for s in (arg("slugs") or "").split(",") if s]
        data = [product_record(catalog.BY_SLUG[s]) for s in slugs if s in catalog.BY_SLUG]
        return answer_json({"data": data, "at": state.at or iso_now()})
    if path == "/api/desktop/device":
        if method != "POST":
            return answer_json({"error": "method not allowed"}, 405)
        try:
            dev = json.loads(body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            return answer_json({"error": "body is not JSON"}, 400)
        if not isinstance(dev, dict) or not isinstance(dev.get("id"), str) \
                or not isinstance(dev.get("version"), str):
            return answer_json({"error": "expected {id, version} as strings"}, 400)
        with state.lock:
            known = state.devices.get(dev["id"])
            state.devices[dev["id"]] = {"id": dev["id"], "version": dev["version"],
                                        "registrations": (known["registrations"] + 1) if known else 1,
                                        "last_seen": iso_now()}
        return 204, None, b"", {"Cache-Control": "no-store"}
    if path == "/api/desktop/notices" and get:
        batch, latest = state.notices_after(arg("after"))
        return answer_json({"data": batch, "latest": latest})

    # Store pages
    if path in ("/workspace", "/workspace/") and get:
        return answer_html(pages.workspace_page(cart, ORDERS))
    if path == "/workspace/scan" and get:
        code = arg("code")
        return answer_html(pages.scan_page(code if code else None, cart))
    if path == "/workspace/requests":
        if method == "POST":
            with state.lock:
                state.requests_sent += 1
                number = f"RQ-{2200 + state.requests_sent}"
            return redirect("/workspace/requests?sent=" + number)
        if get:
            return answer_html(pages.requests_page(cart, arg("sent")))
    if path == "/products" and get:
        category = arg("category")
        return answer_html(pages.products_page(category if category in catalog.CATEGORY_NAMES else None, cart))
    m = re.fullmatch(r"/products/([^/]+)/?", path)
    if m and get:
        p = catalog.BY_SLUG.get(m.group(1))
        if p is None:
            return answer_html(pages.not_found_page(path), 404)
        if arg("view") == "fragment":
            return 200, "application/json; charset=utf-8", pages.product_fragment(p).encode(), {
                "Cache-Control": "no-store"}
        return answer_html(pages.product_page(p, cart))
    if path == "/cart/add" and method == "POST":
        form = parse_qs(body.decode("utf-8", "replace"))
        sku = (form.get("sku") or [""])[0]
        try:
            qty = max(1, min(9999, int((form.get("qty") or ["1"])[0])))
        except ValueError:
            qty = 1
        if sku in catalog.BY_SKU:
            with state.lock:
                state.cart.append((sku, qty))
        return redirect("/cart")
    if path == "/cart" and get:
        with state.lock:
            lines = list(state.cart)
        return answer_html(pages.cart_page(lines))
    if path == "/account/orders" and get:
        return answer_html(pages.orders_page(ORDERS, cart))
    if path == "/search" and get:
        return answer_html(pages.search_page(arg("q"), cart))

    # Navigation test pages
    if path.startswith("/test") and get:
        origin = urls.get(listener, "")
        name = path[len("/test"):].strip("/")
        if name == "":
            return answer_html(testpages.index())
        if name == "landing":
            return answer_html(testpages.landing(listener, origin))
        if name == "embed":
            return answer_html(testpages.embed(listener))
        if name == "files/price-list.csv":
            return 200, "text/csv; charset=utf-8", testpages.PRICE_LIST.encode(), {}
        if name == "files/catalog.bin":
            return 200, "application/octet-stream", bytes(range(256)) * 16, {
                "Content-Disposition": 'attachment; filename="catalog.bin"'}
        if name == "frame":
            html = testpages.frame(urls, arg("kind") or "")
            if html:
                return answer_html(html)
        simple = {"links": testpages.links, "popups": testpages.popups, "blob": testpages.blob,
                  "keys": testpages.keys, "base-blank": testpages.base_blank}
        if name in simple:
            return answer_html(simple[name](urls))

    if path.startswith("/api/"):
        return answer_json({"error": "not found"}, 404)
    return answer_html(pages.not_found_page(path), 404)


def abort_connection(sock):
    """Close with a TCP reset, as a crashed or unplugged server looks to a client."""
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
    except OSError:
        pass
    try:
        # close() alone leaves the descriptor open while the handler's reader
        # still holds it, and a kept-alive connection would go on answering.
        socket.socket.shutdown(sock, socket.SHUT_RDWR)
    except OSError:
        pass
    try:
        sock.close()
    except OSError:
        pass


class StoreHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "VelmoraStore/1.0"
    sys_version = ""
    timeout = 60

    def setup(self):
        super().setup()
        self.server.connections.add(self.connection)
        if isinstance(self.connection, ssl.SSLSocket):
            try:
                self.connection.settimeout(15)
                self.connection.do_handshake()
                self.connection.settimeout(self.timeout)
            except QUIET_ERRORS as err:
                st = self.server.state
                entry = st.record({"time": iso_now(), "listener": self.server.name, "event": "tls-error",
                                   "method": "", "target": "", "path": "", "query": "",
                                   "headers": {}, "body": ""})
                st.finish(entry, None, str(err))
                raise

    def finish(self):
        self.server.connections.discard(self.connection)
        try:
            super().finish()
        except QUIET_ERRORS:
            pass

    def log_message(self, *args):
        pass

    def __getattr__(self, name):
        if name.startswith("do_"):
            return lambda: self.dispatch(name[3:])
        raise AttributeError(name)

    def dispatch(self, method):
        st = self.server.state
        target = self.path
        parts = urlsplit(target)
        length = int(self.headers.get("Content-Length") or 0)
        if length > MAX_BODY:
            self.send_error(413)
            return
        body = self.rfile.read(length) if length > 0 else b""
        headers = {}
        for k, v in self.headers.items():
            k = k.lower()
            headers[k] = headers[k] + ", " + v if k in headers else v
        entry = st.record({
            "time": iso_now(), "listener": self.server.name, "method": method, "target": target,
            "path": parts.path, "query": parts.query, "headers": headers,
            "body": body[:LOG_BODY].decode("utf-8", "replace"),
        })

        with st.lock:
            hang = self.server.name in st.hang
            reset = self.server.name in st.reset_connections
        if reset:
            st.finish(entry, None, "reset")
            return self.drop()
        if hang:
            st.finish(entry, None, "hang")
            return self.hang_up(lambda: self.server.name not in st.hang)

        rule = st.take_rule(self.server.name, method, parts.path, parts.query)
        if rule:
            entry["rule"] = rule["id"]
            if rule.get("delay_ms"):
                time.sleep(rule["delay_ms"] / 1000)
            if rule["action"] in ("drop", "reset"):
                st.finish(entry, None, rule["action"])
                return self.drop()
            if rule["action"] == "hang":
                st.finish(entry, None, "hang")
                deadline = time.monotonic() + (rule.get("hang_ms") or 120000) / 1000
                return self.hang_up(lambda: time.monotonic() > deadline)
        if rule and "status" in rule:
            status = int(rule["status"])
            if "json" in rule:
                ctype, data = "application/json; charset=utf-8", json.dumps(rule["json"]).encode()
            else:
                ctype = rule.get("content_type", "text/plain; charset=utf-8")
                data = str(rule.get("body", "")).encode()
            extra = dict(rule.get("headers") or {})
        else:
            try:
                status, ctype, data, extra = route(st, self.server.name, method, parts.path,
                                                   parts.query, body)
            except Exception as err:  # a fault in the store must not look like a network error
                print(f"store: {method} {target}: {err!r}", file=sys.stderr, flush=True)
                status, ctype, data, extra = answer_html(pages.error_page(500), 500)
        self.send_response(status)
        if ctype:
            self.send_header("Content-Type", ctype)
        for k, v in extra.items():
            self.send_header(k, v)
        if ctype and ctype.startswith("text/html") and "store_session=" not in headers.get("cookie", ""):
            secure = "; Secure" if isinstance(self.connection, ssl.SSLSocket) else ""
            self.send_header("Set-Cookie", f"store_session={secrets.token_hex(8)}; Path=/; HttpOnly; "
                                           f"SameSite=Lax{secure}")
        self.send_header("Content-Length", str(len(data)) if status not in (204, 304) else "0")
        self.end_headers()
        if method != "HEAD" and status not in (204, 304):
            self.wfile.write(data)
        st.finish(entry, status)

    def drop(self):
        self.close_connection = True
        abort_connection(self.connection)

    def hang_up(self, done):
        st = self.server.state
        with st.lock:
            while not done() and not self.server.stopping:
                st.lock.wait(0.2)
        self.drop()


class StoreServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, addr, name, state, tls):
        self.name, self.state, self.tls = name, state, tls
        self.connections = set()
        self.stopping = False
        super().__init__(addr, StoreHandler)

    def get_request(self):
        sock, addr = self.socket.accept()
        # Headers and body go out as two writes; with Nagle's algorithm the body
        # waited for the client's delayed ACK of the headers (~40 ms a response),
        # which no production server makes its clients wait.
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if self.tls:
            # The handshake runs in the connection's own thread (StoreHandler.setup),
            # so a client that stalls it cannot hold up the accept loop.
            sock = self.tls.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        return sock, addr

    def handle_error(self, request, client_address):
        if not isinstance(sys.exc_info()[1], QUIET_ERRORS):
            super().handle_error(request, client_address)


class Listener:
    """One port of the store. It can be stopped (connections refused) and started
    again on the same port."""

    def __init__(self, name, host, port, state, tls, url_host):
        self.name, self.host, self.port, self.state, self.tls = name, host, port, state, tls
        self.url_host = url_host
        self.server = None
        self.thread = None

    @property
    def url(self):
        scheme = "https" if self.tls else "http"
        return f"{scheme}://{self.url_host}:{self.port}"

    def start(self):
        if self.server:
            return
        self.server = StoreServer((self.host, self.port), self.name, self.state, self.tls)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, kwargs={"poll_interval": 0.05},
                                       name=f"listener-{self.name}", daemon=True)
        self.thread.start()

    def stop(self):
        server, self.server = self.server, None
        if not server:
            return
        server.stopping = True
        server.shutdown()
        server.server_close()
        with self.state.lock:
            self.state.lock.notify_all()
        for conn in list(server.connections):
            abort_connection(conn)
        self.thread.join(5)


class ControlHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "VelmoraStoreControl/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.dispatch("GET")

    def do_POST(self):
        self.dispatch("POST")

    def do_DELETE(self):
        self.dispatch("DELETE")

    def reply(self, status, value):
        data = json.dumps(value, ensure_ascii=False).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def dispatch(self, method):
        st, app = self.server.state, self.server.app
        parts = urlsplit(self.path)
        q = parse_qs(parts.query)
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length else b""
        try:
            body = json.loads(raw) if raw.strip() else {}
        except ValueError:
            return self.reply(400, {"error": "body is not JSON"})
        try:
            status, value = self.control(st, app, method, parts.path, q, body)
        except (ValueError, TypeError, KeyError) as err:
            status, value = 400, {"error": str(err)}
        self.reply(status, value)

    def control(self, st, app, method, path, q, body):
        if path == "/health":
            return 200, {"ok": True}
        if path == "/info":
            return 200, app.info()
        if path == "/log" and method == "GET":
            since = int((q.get("since") or ["0"])[0])
            with st.lock:
                entries = [dict(x) for x in st.log if x["seq"] > since]
                nxt = st.seq
            for key in ("listener", "path", "method"):
                if key in q:
                    entries = [x for x in entries if x.get(key) == q[key][0]]
            return 200, {"entries": entries, "next": nxt}
        if path == "/log" and method == "DELETE":
            with st.lock:
                st.log.clear()
            return 200, {"ok": True}
        if path == "/reset" and method == "POST":
            app.up()
            st.reset()
            return 200, {"ok": True}
        if path == "/rules":
            if method == "GET":
                with st.lock:
                    return 200, {"rules": [dict(r) for r in st.rules]}
            if method == "DELETE":
                with st.lock:
                    st.rules.clear()
                return 200, {"ok": True}
            rules = body if isinstance(body, list) else [body]
            return 200, {"ids": [st.add_rule(r) for r in rules]}
        if path == "/down" and method == "POST":
            app.down(body.get("mode", "refuse"), body.get("listeners"))
            return 200, {"ok": True}
        if path == "/up" and method == "POST":
            app.up()
            return 200, {"ok": True}
        if path == "/notices":
            if method == "GET":
                with st.lock:
                    return 200, {"data": list(st.notices)}
            items = body if isinstance(body, list) else [body]
            latest = None
            for n in items:
                if not isinstance(n.get("title"), str) or not isinstance(n.get("body"), str):
                    raise ValueError("a notice needs title and body as strings")
                latest = st.publish(n["title"], n["body"])
            return 200, {"latest": latest}
        if path == "/devices" and method == "GET":
            with st.lock:
                return 200, {"devices": list(st.devices.values())}
        if path == "/config" and method == "POST":
            if "at" in body:
                if body["at"] is not None and not isinstance(body["at"], str):
                    raise ValueError("at must be a string or null")
                with st.lock:
                    st.at = body["at"]
            return 200, {"ok": True}
        return 404, {"error": f"no control endpoint {method} {path}"}


class ControlServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, addr, state, app):
        self.state, self.app = state, app
        super().__init__(addr, ControlHandler)


class Store:
    def __init__(self, args):
        self.state = State(args.log, args.verbose)
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(args.cert_file, args.key_file)
        self.listeners = {"site": Listener("site", args.host, args.port, self.state, tls, args.host)}
        if args.http_port is not None:
            self.listeners["http"] = Listener("http", args.host, args.http_port, self.state, None, args.host)
        if args.alt_port is not None:
            self.listeners["alt"] = Listener("alt", args.host, args.alt_port, self.state, tls, args.host)
        if args.other_port is not None:
            self.listeners["other"] = Listener("other", args.host, args.other_port, self.state, tls,
                                               "localhost")
        self.control = None
        self.control_port = args.control_port
        self.demo = args.demo
        self.notice_every = args.notice_every
        self.down_lock = threading.Lock()

    def start(self):
        for lst in self.listeners.values():
            lst.start()
        self.state.urls = {name: lst.url for name, lst in self.listeners.items()}
        if self.control_port is not None:
            self.control = ControlServer(("127.0.0.1", self.control_port), self.state, self)
            threading.Thread(target=self.control.serve_forever, daemon=True, name="control").start()
        if self.demo:
            threading.Thread(target=self.publish_demo_notices, daemon=True, name="demo").start()

    def info(self):
        info = {"ready": True, "site": self.listeners["site"].url, "urls": dict(self.state.urls),
                "pid": __import__("os").getpid()}
        if self.control:
            info["control"] = f"http://127.0.0.1:{self.control.server_address[1]}"
        return info

    def down(self, mode, names=None):
        if mode not in ("refuse", "reset", "hang"):
            raise ValueError("mode must be refuse, reset or hang")
        names = names or list(self.listeners)
        unknown = set(names) - set(self.listeners)
        if unknown:
            raise ValueError(f"no listener {sorted(unknown)}")
        with self.down_lock:
            if mode == "refuse":
                for n in names:
                    self.listeners[n].stop()
            else:
                with self.state.lock:
                    (self.state.hang if mode == "hang" else self.state.reset_connections).update(names)
                    self.state.lock.notify_all()
                # Connections kept alive from before would otherwise still answer.
                for n in names:
                    srv = self.listeners[n].server
                    for conn in list(srv.connections if srv else []):
                        abort_connection(conn)

    def up(self):
        with self.down_lock:
            with self.state.lock:
                self.state.hang.clear()
                self.state.reset_connections.clear()
                self.state.lock.notify_all()
            for lst in self.listeners.values():
                lst.start()

    def publish_demo_notices(self):
        self.state.publish("Welcome to Velmora desktop",
                           "Notices from the store appear here as desktop notifications.")
        n = 0
        while True:
            time.sleep(self.notice_every)
            title, body = DEMO_NOTICES[n % len(DEMO_NOTICES)]
            number = 104874 + n
            self.state.publish(title.format(n=number), body)
            n += 1
