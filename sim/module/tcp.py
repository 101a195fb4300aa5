"""TCP front end: the module's link as the module bridge daemon offers it
(one host connection on 127.0.0.1:9680 plus the module index) and a control
port for scripts, both served by one select loop."""
import select
import socket

from . import control


def listener(port):
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("127.0.0.1", port))
    sock.listen(4)
    return sock


class TcpFrontEnd:
    def __init__(self, core, port, control_port):
        self.core = core
        self.link_listener = listener(port)
        self.control_listener = listener(control_port)
        self.host = None
        self.controls = {}  # socket -> bytes of an unfinished line
        core.transmit = self.transmit
        core.close_link = self.close_host

    @property
    def port(self):
        return self.link_listener.getsockname()[1]

    @property
    def control_port(self):
        return self.control_listener.getsockname()[1]

    def transmit(self, data):
        if self.host is None:
            self.core.note("no host connected, %d bytes not sent" % len(data))
            return
        try:
            self.host.sendall(data)
        except OSError as error:
            self.core.note("send failed: %s" % error)
            self.close_host()

    def close_host(self):
        if self.host is not None:
            self.host.close()
            self.host = None
            self.core.disconnected()

    def serve_forever(self):
        while True:
            sockets = [self.link_listener, self.control_listener] + list(self.controls)
            if self.host is not None:
                sockets.append(self.host)
            readable, _, _ = select.select(sockets, [], [], self.core.due_in())
            self.core.tick()
            for sock in readable:
                if sock is self.link_listener:
                    self.accept_host()
                elif sock is self.control_listener:
                    client, _ = sock.accept()
                    self.controls[client] = b""
                elif sock is self.host:
                    self.read_host()
                elif sock in self.controls:
                    self.read_control(sock)

    def accept_host(self):
        client, _ = self.link_listener.accept()
        client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        # The bridge serves one host; a new connection replaces the old.
        self.close_host()
        self.host = client
        self.core.connected()

    def read_host(self):
        try:
            data = self.host.recv(65536)
        except OSError:
            data = b""
        if data:
            self.core.receive(data)
        else:
            self.close_host()

    def read_control(self, sock):
        try:
            data = sock.recv(4096)
        except OSError:
            data = b""
        if not data:
            del self.controls[sock]
            sock.close()
            return
        pending = self.controls[sock] + data
        *lines, pending = pending.split(b"\n")
        self.controls[sock] = pending
        for line in lines:
            answer = control.handle(self.core, line.decode("latin-1").strip())
            try:
                sock.sendall("".join(text + "\n" for text in answer).encode("latin-1"))
            except OSError:
                break
