#!/usr/bin/env python3
"""A stand-in for the analytics collector on loopback, for the program's runs.

It takes the program's event uploads (POST, a JSON body: one event object, or {"ta_events_batch": [...]}),
checks each body's signature ("Authorization: <40 hex digits>", HMAC-SHA1 of the body under the shared
secret) and answers 200. The port it listens on is written to --port-file once it listens; on SIGTERM
(or SIGINT) it writes one summary line to standard output and ends:

  uploads N, events M (name xK, ...), bad signatures B, bad bodies J

  python3 scripts/ta-collector.py --secret S --port-file FILE
"""
import argparse
import hashlib
import hmac
import http.server
import json
import signal
import sys
import threading

counts = {"uploads": 0, "events": 0, "bad_signatures": 0, "bad_bodies": 0}
names = {}
lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    secret = b""

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length)
        good = hmac.compare_digest(self.headers.get("Authorization", ""),
                                   hmac.new(self.secret, body, hashlib.sha1).hexdigest())
        try:
            doc = json.loads(body)
            events = doc["ta_events_batch"] if "ta_events_batch" in doc else [doc]
            event_names = [e.get("event_name", "?") for e in events]
        except (ValueError, TypeError, KeyError, AttributeError):
            event_names = None
        with lock:
            counts["uploads"] += 1
            if not good:
                counts["bad_signatures"] += 1
            if event_names is None:
                counts["bad_bodies"] += 1
            else:
                counts["events"] += len(event_names)
                for n in event_names:
                    names[n] = names.get(n, 0) + 1
        answer = b"{}"
        self.send_response(200 if good else 401)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)

    def log_message(self, *args):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--secret", required=True)
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()
    Handler.secret = args.secret.encode()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)

    def stop(*_):
        threading.Thread(target=server.shutdown).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    with open(args.port_file, "w") as f:
        f.write("%d\n" % server.server_address[1])
    server.serve_forever()
    with lock:
        listed = ", ".join("%s x%d" % (n, c) for n, c in sorted(names.items()))
        print("uploads %d, events %d (%s), bad signatures %d, bad bodies %d" %
              (counts["uploads"], counts["events"], listed, counts["bad_signatures"], counts["bad_bodies"]))
    sys.stdout.flush()


if __name__ == "__main__":
    main()
