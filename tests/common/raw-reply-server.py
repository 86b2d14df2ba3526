#!/usr/bin/env python3
# Answers every HTTP request on 127.0.0.1 with the bytes of one file, sent as they are, then closes
# the connection: replies no well-kept server would send (a reason phrase holding escape codes, a
# compressed body that unpacks without end), for the client's tests. Prints
# "listening on http://127.0.0.1:PORT" once it accepts connections; runs until it is ended.
#   raw-reply-server.py REPLY-FILE
import socket
import sys
import threading

reply = open(sys.argv[1], "rb").read()


def answer(connection):
    with connection:
        request = b""
        while b"\r\n\r\n" not in request:
            chunk = connection.recv(65536)
            if not chunk:
                return
            request += chunk
        head, _, body = request.partition(b"\r\n\r\n")
        length = 0
        for line in head.split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value.strip())
        while len(body) < length:
            chunk = connection.recv(65536)
            if not chunk:
                return
            body += chunk
        try:
            connection.sendall(reply)
        except OSError:
            pass


server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", 0))
server.listen(16)
print("listening on http://127.0.0.1:%d" % server.getsockname()[1], flush=True)
while True:
    connection, _ = server.accept()
    threading.Thread(target=answer, args=(connection,), daemon=True).start()
