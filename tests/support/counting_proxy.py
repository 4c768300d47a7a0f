"""A small HTTP proxy for tests: it forwards plain-HTTP requests made through
it (absolute addresses) to loopback servers only, and counts them.

    proxy = CountingProxy(user=None, password=None)   # listens on 127.0.0.1
    proxy.port, proxy.paths()  # paths seen, in order
    proxy.heads()  # every request line and its Proxy-Authorization, refused ones too
    proxy.close()

With a user and password it answers 407 until a request carries them as
Basic Proxy-Authorization. CONNECT and addresses off loopback get 403.
"""
import base64
import http.client
import http.server
import threading
import urllib.parse


class CountingProxy:
    def __init__(self, user=None, password=None):
        self._seen = []
        self._heads = []
        self._lock = threading.Lock()
        owner = self
        expected = None
        if user is not None:
            expected = "Basic " + base64.b64encode(("%s:%s" % (user, password)).encode()).decode()

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _refuse(self, code, extra=()):
                self.send_response(code)
                for name, value in extra:
                    self.send_header(name, value)
                self.send_header("Content-Length", "0")
                self.end_headers()

            def _forward(self):
                with owner._lock:
                    owner._heads.append((self.requestline, self.headers.get("Proxy-Authorization") or ""))
                target = urllib.parse.urlsplit(self.path)
                if target.scheme != "http" or target.hostname not in ("127.0.0.1", "localhost"):
                    return self._refuse(403)
                if expected and self.headers.get("Proxy-Authorization") != expected:
                    return self._refuse(407, [("Proxy-Authenticate", 'Basic realm="test proxy"')])
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else None
                path = target.path + ("?" + target.query if target.query else "")
                with owner._lock:
                    owner._seen.append(target.path)
                headers = {k: v for k, v in self.headers.items()
                           if k.lower() not in ("proxy-authorization", "proxy-connection", "connection", "keep-alive")}
                upstream = http.client.HTTPConnection(target.hostname, target.port or 80, timeout=30)
                try:
                    upstream.request(self.command, path, body=body, headers=headers)
                    answer = upstream.getresponse()
                    data = answer.read()
                except OSError:
                    return self._refuse(502)
                finally:
                    upstream.close()
                self.send_response(answer.status, answer.reason)
                for name, value in answer.getheaders():
                    if name.lower() not in ("transfer-encoding", "connection", "content-length", "keep-alive"):
                        self.send_header(name, value)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                if self.command != "HEAD":
                    self.wfile.write(data)

            do_GET = do_POST = do_HEAD = do_PUT = do_DELETE = _forward

            def do_CONNECT(self):
                self._refuse(403)

        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self._server.daemon_threads = True
        self.port = self._server.server_address[1]
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    def paths(self):
        with self._lock:
            return list(self._seen)

    def heads(self):
        with self._lock:
            return list(self._heads)

    def count(self, part):
        return sum(1 for p in self.paths() if part in p)

    def close(self):
        self._server.shutdown()
        self._server.server_close()
