"""The page's folder served on 127.0.0.1, as a static host serves it: with the headers that make
the page cross-origin isolated, or, for the tests of a host without them, with none.

    python3 tests/web/page_server.py DIR [PORT]    serves DIR, isolated, until Ctrl-C
"""
import functools
import http.server
import sys
import threading

ISOLATION = {"Cross-Origin-Opener-Policy": "same-origin", "Cross-Origin-Embedder-Policy": "require-corp"}


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    isolated = True

    def end_headers(self):
        if self.isolated:
            for name, value in ISOLATION.items():
                self.send_header(name, value)
        super().end_headers()

    def log_message(self, *args):
        pass


class PlainHandler(QuietHandler):
    isolated = False


def serve(folder, isolated=True, port=0):
    """Serves folder on 127.0.0.1 at port (0: a free one); returns the server and its address."""
    handler = functools.partial(QuietHandler if isolated else PlainHandler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, "http://127.0.0.1:%d/" % server.server_address[1]


if __name__ == "__main__":
    server, url = serve(sys.argv[1], port=int(sys.argv[2]) if len(sys.argv) > 2 else 8000)
    print("serving the page on %s (Ctrl-C stops)" % url, flush=True)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        server.shutdown()
