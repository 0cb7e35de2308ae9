#!/usr/bin/env python3
"""A UDP relay between battle clients and their server that makes the path worse: each datagram, in
either direction, is dropped with the loss probability, held for the delay, and with the reorder
probability held longer still (so that later datagrams overtake it). Every client address gets a
socket of its own towards the server, so the server sees one peer per client.

    udp-relay.py --listen PORT --target PORT [--loss 0.2] [--reorder 0.05] [--delay 0.05] [--seed N]
    udp-relay.py --junk RATE --target PORT [--seed N]

With --junk it relays nothing: it is a hostile peer that sends RATE datagrams a second of random bytes
(random lengths, some starting with the battle protocol's message ids) to the target.
Runs until it is sent SIGTERM or SIGINT; at the end it prints what it relayed and dropped.
"""
import argparse
import heapq
import random
import select
import signal
import socket
import sys
import time

HOST = "127.0.0.1"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--listen", type=int, default=0)
    parser.add_argument("--junk", type=float, default=0.0)
    parser.add_argument("--target", type=int, required=True)
    parser.add_argument("--loss", type=float, default=0.2)
    parser.add_argument("--reorder", type=float, default=0.05)
    parser.add_argument("--delay", type=float, default=0.05)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    for name in ("loss", "reorder"):
        if not 0.0 <= getattr(args, name) < 1.0:
            parser.error(f"--{name} takes a probability below 1")
    if not 0.0 <= args.delay <= 5.0:
        parser.error("--delay takes seconds from 0 to 5")
    rng = random.Random(args.seed)
    if args.junk > 0.0:
        return junk(args, rng)
    if args.listen <= 0:
        parser.error("--listen names the port the clients send to")
    front = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    front.bind((HOST, args.listen))
    target = (HOST, args.target)
    backs = {}       # client address -> its socket towards the server
    owners = {}      # back socket -> client address
    queue = []       # (due time, order, socket, bytes, address)
    order = 0
    counts = {"relayed": 0, "dropped": 0, "reordered": 0}
    running = [True]

    def stop(*_):
        running[0] = False

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    def schedule(sock, data, address):
        nonlocal order
        if rng.random() < args.loss:
            counts["dropped"] += 1
            return
        due = time.monotonic() + args.delay
        if rng.random() < args.reorder:
            due += args.delay + 0.03
            counts["reordered"] += 1
        order += 1
        heapq.heappush(queue, (due, order, sock, data, address))

    while running[0]:
        timeout = 0.05
        if queue:
            timeout = max(0.0, min(timeout, queue[0][0] - time.monotonic()))
        try:
            ready, _, _ = select.select([front] + list(owners), [], [], timeout)
        except InterruptedError:
            continue
        for sock in ready:
            try:
                data, address = sock.recvfrom(65535)
            except OSError:
                continue
            if sock is front:
                back = backs.get(address)
                if back is None:
                    back = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                    back.bind((HOST, 0))
                    backs[address] = back
                    owners[back] = address
                schedule(back, data, target)
            else:
                schedule(front, data, owners[sock])
        now = time.monotonic()
        while queue and queue[0][0] <= now:
            _, _, sock, data, address = heapq.heappop(queue)
            try:
                sock.sendto(data, address)
                counts["relayed"] += 1
            except OSError:
                counts["dropped"] += 1
    print("udp relay: relayed %d, dropped %d, reordered %d datagrams; %d clients" %
          (counts["relayed"], counts["dropped"], counts["reordered"], len(backs)))
    return 0


def junk(args, rng):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((HOST, 0))
    running = [True]
    signal.signal(signal.SIGTERM, lambda *_: running.__setitem__(0, False))
    signal.signal(signal.SIGINT, lambda *_: running.__setitem__(0, False))
    sent = 0
    gap = 1.0 / args.junk
    while running[0]:
        size = rng.choice((1, 2, 5, 17, 60, 300, 1200, 1400))
        data = bytearray(rng.getrandbits(8) for _ in range(size))
        if size > 1 and rng.random() < 0.5:
            data[0] = rng.choice((0x13, 0x86, 0x88, 0x93, 0x94, 0x9d, 0xa4))  # ids the peers use
        try:
            sock.sendto(bytes(data), (HOST, args.target))
            sent += 1
        except OSError:
            pass
        time.sleep(gap)
    print("udp junk: sent %d datagrams" % sent)
    return 0


if __name__ == "__main__":
    sys.exit(main())
