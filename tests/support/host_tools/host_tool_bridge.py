#!/usr/bin/python3
"""Runs a Windows test program under Wine with the Linux tools the tests use
within its reach.

Wine starts Linux programs without a process handle, so a Windows program
can neither wait for them nor read their output. This script listens on a
loopback port, puts the stand-ins (host-tools/<tool>.exe) first on the Windows
PATH, and runs the tool each stand-in asks for: only the tools named below,
only for callers that know this run's token, with an argument vector (no
shell). Its exit status is the test program's.

usage: host_tool_bridge.py HOST_TOOLS_FOLDER WINE PROGRAM [ARG...]
"""
import json
import os
import secrets
import socketserver
import struct
import subprocess
import sys
import threading

TOOLS = {"ffmpeg", "ffprobe", "sox", "espeak-ng", "lame", "python3"}
TOKEN = secrets.token_hex(16)


class Request(socketserver.StreamRequestHandler):
    def handle(self):
        if self.rfile.readline().decode().strip() != TOKEN:
            return
        request = json.loads(self.rfile.readline())
        argv = request["argv"]
        if not argv or argv[0] not in TOOLS:
            status, out, err = 127, b"", f"not a host tool: {argv[:1]}\n".encode()
        else:
            argv[0] = "/usr/bin/" + argv[0]
            cwd = request.get("cwd")
            done = subprocess.run(argv, cwd=cwd if cwd and os.path.isdir(cwd) else None,
                                  stdin=subprocess.DEVNULL, capture_output=True)
            status = done.returncode if done.returncode >= 0 else 128 - done.returncode
            out, err = done.stdout, done.stderr
        self.wfile.write(struct.pack("<i", status))
        for frame in (out, err):
            self.wfile.write(struct.pack("<I", len(frame)) + frame)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True


def main():
    tools_folder, command = sys.argv[1], sys.argv[2:]
    server = Server(("127.0.0.1", 0), Request)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    env = dict(os.environ)
    env["ZV_HOST_TOOLS_PORT"] = str(server.server_address[1])
    env["ZV_HOST_TOOLS_TOKEN"] = TOKEN
    windows_folder = "Z:" + os.path.abspath(tools_folder).replace("/", "\\")
    env["WINEPATH"] = windows_folder + (";" + env["WINEPATH"] if env.get("WINEPATH") else "")
    status = subprocess.call(command, env=env)
    server.shutdown()
    sys.exit(status)


if __name__ == "__main__":
    main()
