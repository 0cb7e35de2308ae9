#!/usr/bin/env python3
"""A WebSocket accepting side for the link tests, built on python3-websockets: it accepts upgrades
(checking the client's key, version and frame masking as the library does), and joins each WebSocket
to a new TCP connection to a plain listener, one proto message per binary frame each way.

Usage: ws_bridge.py LISTEN_PORT TARGET_HOST:TARGET_PORT
Prints "ready" on stdout once it listens; each accepted key goes to stderr as "key <value>".
"""
import asyncio
import struct
import sys

import websockets

SIZE_MASK = 0x3FFFFFFF


async def bridge(ws, path, target):
    host, port = target
    reader, writer = await asyncio.open_connection(host, port)
    sys.stderr.write("key %s path %s\n" % (ws.request_headers.get("Sec-WebSocket-Key"), path))
    sys.stderr.flush()

    async def up():
        try:
            async for message in ws:
                if not isinstance(message, bytes):
                    sys.stderr.write("text frame from the client\n")
                    break
                writer.write(message)
                await writer.drain()
        finally:
            # However the WebSocket ended, the listener sees the end of the stream.
            writer.close()

    async def down():
        while True:
            try:
                head = await reader.readexactly(12)
            except asyncio.IncompleteReadError:
                break
            size = struct.unpack("<I", head[4:8])[0] & SIZE_MASK
            body = await reader.readexactly(size)
            await ws.send(head + body)
        await ws.close()

    await asyncio.gather(up(), down(), return_exceptions=True)


async def main():
    listen_port = int(sys.argv[1])
    host, port = sys.argv[2].rsplit(":", 1)
    target = (host, int(port))
    async with websockets.serve(lambda ws, path: bridge(ws, path, target), "127.0.0.1", listen_port,
                                subprotocols=["proto"], max_size=None):
        print("ready", flush=True)
        await asyncio.Future()


asyncio.run(main())
