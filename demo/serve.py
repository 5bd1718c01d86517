#!/usr/bin/env python3
"""The demo's web host on 127.0.0.1: the operator page, the resource host under /res/,
and the page's command addresses. Every request is written to a log, so the demo can
show what the launcher fetched."""
import argparse
import datetime
import http.server
import os
import posixpath
import sys
import urllib.parse


class DemoHandler(http.server.SimpleHTTPRequestHandler):
    page_root = ""
    res_root = ""
    log_path = ""
    events_path = ""
    proceed_flag = ""

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass  # the request log below is enough

    def log_request(self, code="-", size="-"):
        # Every answer, with its status: the demo prints what the launcher fetched.
        status = code.value if hasattr(code, "value") else code
        stamp = datetime.datetime.now().strftime("%H:%M:%S")
        with open(self.log_path, "a", encoding="utf-8") as log:
            log.write(f"{stamp} {status} {self.path}\n")

    def event(self, text):
        with open(self.events_path, "a", encoding="utf-8") as events:
            events.write(text + "\n")

    def answer(self, status, body=b""):
        self.send_response(status)
        if status != 204:
            self.send_header("Content-Type", "text/plain; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body and self.command != "HEAD":
            self.wfile.write(body)

    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        # Command addresses: the launcher acts on them before the page leaves; an empty
        # answer keeps the page where it is.
        if path in ("/zudar.php", "/exit", "/small", "/retry", "/pause", "/resume", "/limit"):
            self.event("command " + self.path)
            return self.answer(204)
        if path == "/demo/ready":
            self.event("ready")
            return self.answer(204)
        if path == "/demo/proceed":
            ready = os.path.exists(self.proceed_flag)
            return self.answer(200 if ready else 404, b"go" if ready else b"wait")
        super().do_GET()

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def translate_path(self, path):
        path = urllib.parse.unquote(urllib.parse.urlsplit(path).path)
        root = self.page_root
        if path.startswith("/res/"):
            root, path = self.res_root, path[len("/res"):]
        parts = [p for p in posixpath.normpath(path).split("/") if p not in ("", ".", "..")]
        return os.path.join(root, *parts)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--port", type=int, default=8470)
    parser.add_argument("--page", required=True, help="folder of the operator page")
    parser.add_argument("--res", required=True, help="folder of the published site")
    parser.add_argument("--log", required=True, help="request log to write")
    parser.add_argument("--events", required=True, help="page events to write")
    parser.add_argument("--proceed-flag", required=True, help="file that lets the page log in")
    parser.add_argument("--ready-file", required=True, help="written once the port is bound")
    args = parser.parse_args()

    DemoHandler.page_root = os.path.abspath(args.page)
    DemoHandler.res_root = os.path.abspath(args.res)
    DemoHandler.log_path = args.log
    DemoHandler.events_path = args.events
    DemoHandler.proceed_flag = args.proceed_flag
    for path in (args.log, args.events):
        open(path, "w").close()
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), DemoHandler)
    except OSError as error:
        print(f"serve.py: cannot listen on 127.0.0.1:{args.port}: {error.strerror}",
              file=sys.stderr)
        return 1
    with open(args.ready_file, "w") as ready:
        ready.write(str(os.getpid()))
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
