"""Tests of the stand-in, run against real supervisor and serve processes."""

import base64
import hashlib
import http.client
import itertools
import json
import os
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import unittest.mock
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
STANDIN = os.path.join(HERE, "standin.py")
CEILING = 15.0


def _setup_recipe():
    with open(os.path.join(HERE, "..", "setup.sh"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("recipe="):
                return line.strip().split("=", 1)[1]
    raise AssertionError("tools/setup.sh names no recipe")


# The set-up's CA of its current recipe.
DEFAULT_CA_DIR = f"/var/cache/veltharion/ca-r{_setup_recipe()}"


def wait_until(condition, what, ceiling=CEILING):
    deadline = time.monotonic() + ceiling
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {ceiling}s waiting for {what}")
        time.sleep(0.02)


def _make_pair(folder, ca_name, days="2"):
    """A throwaway CA and a 127.0.0.1 server certificate it signed, made the set-up's way."""
    os.makedirs(folder)

    def run(*args):
        subprocess.run(args, cwd=folder, check=True, capture_output=True)

    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", days, "-sha256",
        "-keyout", "ca.key", "-out", "ca.pem", "-subj", f"/CN={ca_name}",
        "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key",
        "-out", "server.csr", "-subj", "/CN=127.0.0.1")
    with open(os.path.join(folder, "server.ext"), "w") as f:
        f.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
                "subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    run("openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
        "-CAcreateserial", "-days", days, "-sha256", "-extfile", "server.ext",
        "-out", "server.pem")


def _make_other_host(folder, ca_dir):
    """A certificate of the CA in ca_dir for a host name that is not 127.0.0.1."""
    os.makedirs(folder)

    def run(*args):
        subprocess.run(args, cwd=folder, check=True, capture_output=True)

    run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key",
        "-out", "server.csr", "-subj", "/CN=other-host.invalid")
    with open(os.path.join(folder, "server.ext"), "w") as f:
        f.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
                "subjectAltName=DNS:other-host.invalid\n")
    run("openssl", "x509", "-req", "-in", "server.csr", "-CA", os.path.join(ca_dir, "ca.pem"),
        "-CAkey", os.path.join(ca_dir, "ca.key"), "-CAserial", "ca.srl", "-CAcreateserial",
        "-days", "2", "-sha256", "-extfile", "server.ext", "-out", "server.pem")


def certificates(scratch):
    """(ca, cert, key, unknown-CA cert, unknown-CA key, other-host cert, other-host key):
    the set-up's pairs when they exist, else throwaway ones made the same way."""
    ca_dir = os.environ.get("VELTHARION_CA_DIR", DEFAULT_CA_DIR)
    names = ("ca.pem", "server.pem", "server.key")
    if all(os.path.isfile(os.path.join(ca_dir, n)) for n in names + ("ca.key",)):
        trusted = tuple(os.path.join(ca_dir, n) for n in names)
    else:
        ca_dir = os.path.join(scratch, "ca")
        _make_pair(ca_dir, "stand-in test CA")
        trusted = tuple(os.path.join(ca_dir, n) for n in names)
    unknown_dir = os.path.join(ca_dir, "unknown-ca")
    if not all(os.path.isfile(os.path.join(unknown_dir, n)) for n in names[1:]):
        unknown_dir = os.path.join(scratch, "unknown-ca")
        _make_pair(unknown_dir, "stand-in unknown CA")
    other_dir = os.path.join(scratch, "other-host")
    _make_other_host(other_dir, ca_dir)
    return (trusted + tuple(os.path.join(unknown_dir, n) for n in names[1:])
            + tuple(os.path.join(other_dir, n) for n in names[1:]))


_SERIALS = itertools.count()


class StandinProcess:
    def __init__(self, scratch, mode, *extra):
        serial = next(_SERIALS)
        self.port_file = os.path.join(scratch, f"{mode}-{serial}.port")
        self.stderr_path = os.path.join(scratch, f"{mode}-{serial}.stderr")
        _, cert, key, unknown_cert, unknown_key, other_cert, other_key = CERTS
        if mode == "supervise":
            extra = ("--unknown-ca-cert", unknown_cert, "--unknown-ca-key", unknown_key,
                     "--other-host-cert", other_cert, "--other-host-key", other_key) + extra
        with open(self.stderr_path, "w") as stderr:
            self.proc = subprocess.Popen(
                [sys.executable, STANDIN, mode, "--port-file", self.port_file,
                 "--cert", cert, "--key", key, *extra],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=stderr)
        wait_until(lambda: os.path.exists(self.port_file) or self.proc.poll() is not None,
                   f"{mode} port file")
        if self.proc.poll() is not None:
            raise AssertionError(f"standin {mode} exited: {self.diagnostics()}")
        with open(self.port_file) as f:
            self.ports = f.read()

    def diagnostics(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop(self):
        """SIGTERM, then the exit code within the ceiling."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            return self.proc.wait(CEILING)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError("standin did not stop on SIGTERM")


def client_context(trust_ca=True):
    if trust_ca:
        return ssl.create_default_context(cafile=CERTS[0])
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.load_default_certs()
    return context


def connect(scheme, port, host="127.0.0.1", timeout=CEILING, trust_ca=True):
    if scheme == "https":
        return http.client.HTTPSConnection(host, port, timeout=timeout,
                                           context=client_context(trust_ca))
    return http.client.HTTPConnection(host, port, timeout=timeout)


def call(port, method, path, body=None, scheme="http", headers=None, **kw):
    """One request on a fresh connection: (status, headers dict, body bytes)."""
    conn = connect(scheme, port, **kw)
    try:
        conn.request(method, path, body=body, headers=headers or {})
        response = conn.getresponse()
        return response.status, dict(response.getheaders()), response.read()
    finally:
        conn.close()


class Control:
    def __init__(self, port):
        self.port = port

    def call(self, method, path, value=None, raw=None):
        body = raw if raw is not None else (json.dumps(value) if value is not None else None)
        status, _, data = call(self.port, method, path, body)
        return status, json.loads(data)

    def ok(self, method, path, value=None, raw=None):
        status, answer = self.call(method, path, value, raw)
        if status != 200:
            raise AssertionError(f"{method} {path} answered {status}: {answer}")
        return answer


class Instance:
    def __init__(self, control, tls, unknown_ca=False, other_host=False):
        self.control = control
        spec = {"tls": tls, "unknown_ca": unknown_ca}
        if other_host:
            spec["other_host"] = True
        self.info = control.ok("POST", "/instances", spec)
        self.id = self.info["id"]
        self.scheme = self.info["scheme"]

    def url(self, suffix):
        return f"/instances/{self.id}{suffix}"

    def put(self, path, data):
        self.control.ok("PUT", self.url("/files" + path), raw=data)

    def fault(self, role, path, script):
        self.control.ok("POST", self.url("/faults"), {"role": role, "path": path, "script": script})

    def respond(self, **spec):
        self.control.ok("POST", self.url("/responses"), spec)

    def refuse(self, role, refuse):
        self.control.ok("POST", self.url("/refuse"), {"role": role, "refuse": refuse})

    def demo(self, **changes):
        return self.control.ok("POST", self.url("/demo"), changes)

    def log(self, role=None):
        return self.control.ok("GET", self.url("/log" + (f"?role={role}" if role else "")))

    def delete(self):
        return self.control.call("DELETE", self.url(""))

    def request(self, role, method, path, **kw):
        return call(self.info[role], method, path, scheme=self.scheme, **kw)

    def connect(self, role, **kw):
        return connect(self.scheme, self.info[role], **kw)


SCRATCH = None
CERTS = None
SUPERVISOR = None
DEMO = None
# Stands in for the demo game program, which the C++ build makes.
GAME_EXE_BYTES = b"MZ demo game program for the stand-in's tests\n" * 20


def setUpModule():
    global SCRATCH, CERTS, SUPERVISOR, DEMO
    SCRATCH = tempfile.mkdtemp(prefix="standin-test-")
    CERTS = certificates(SCRATCH)
    exe = os.path.join(SCRATCH, "game.exe")
    with open(exe, "wb") as f:
        f.write(GAME_EXE_BYTES)
    DEMO = os.path.join(SCRATCH, "demo")
    subprocess.run([sys.executable, os.path.join(HERE, "democontent.py"), "--game-exe", exe,
                    "--out", DEMO], check=True)
    SUPERVISOR = StandinProcess(SCRATCH, "supervise", "--demo", DEMO)


def tearDownModule():
    rc = SUPERVISOR.stop()
    shutil.rmtree(SCRATCH, ignore_errors=True)
    if rc != 0:
        raise AssertionError(f"supervisor exited {rc}")


class StandinTestCase(unittest.TestCase):
    def setUp(self):
        self.control = Control(int(SUPERVISOR.ports))

    def instance(self, tls=False, unknown_ca=False, other_host=False):
        instance = Instance(self.control, tls, unknown_ca, other_host)
        self.addCleanup(instance.delete)
        return instance


DATA = bytes(range(100))


class ContentRoleTest(StandinTestCase):
    def test_ContentRole_AnswersRangesAndHead(self):
        inst = self.instance()
        inst.put("/pkg/a.7z", DATA)
        rows = [
            # name, method, Range, status, Content-Range, body
            ("whole file", "GET", None, 200, None, DATA),
            ("closed range", "GET", "bytes=10-19", 206, "bytes 10-19/100", DATA[10:20]),
            ("open range", "GET", "bytes=90-", 206, "bytes 90-99/100", DATA[90:]),
            ("suffix", "GET", "bytes=-5", 206, "bytes 95-99/100", DATA[95:]),
            ("suffix longer than file", "GET", "bytes=-500", 206, "bytes 0-99/100", DATA),
            ("end past the file", "GET", "bytes=95-200", 206, "bytes 95-99/100", DATA[95:]),
            ("start at the end", "GET", "bytes=100-", 416, "bytes */100", None),
            ("empty suffix", "GET", "bytes=-0", 416, "bytes */100", None),
            ("several ranges ignored", "GET", "bytes=0-1,5-6", 200, None, DATA),
            ("reversed range ignored", "GET", "bytes=5-2", 200, None, DATA),
            ("other unit ignored", "GET", "items=0-1", 200, None, DATA),
            ("head", "HEAD", None, 200, None, b""),
            ("head of a range", "HEAD", "bytes=10-19", 206, "bytes 10-19/100", b""),
        ]
        for name, method, range_, status, content_range, body in rows:
            with self.subTest(name):
                headers = {"Range": range_} if range_ else {}
                got_status, got_headers, got_body = inst.request("cdn", method, "/pkg/a.7z",
                                                                 headers=headers)
                self.assertEqual(got_status, status)
                self.assertEqual(got_headers.get("Content-Range"), content_range)
                if body is not None:
                    self.assertEqual(got_body, body)
                if status != 416:
                    self.assertEqual(got_headers["Accept-Ranges"], "bytes")
                    expected_length = len(body) if method == "GET" else (
                        100 if status == 200 else 10)
                    self.assertEqual(got_headers["Content-Length"], str(expected_length))

    def test_ContentRole_StreamsFilesLargerThanOneChunk(self):
        inst = self.instance()
        data = os.urandom(300 * 1024)
        inst.put("/big.bin", data)
        status, _, body = inst.request("cdn", "GET", "/big.bin")
        self.assertEqual((status, body), (200, data))
        status, _, body = inst.request("cdn", "GET", "/big.bin",
                                       headers={"Range": "bytes=65530-131080"})
        self.assertEqual((status, body), (206, data[65530:131081]))

    def test_ContentRole_RejectsMissingFilesAndEscapes(self):
        inst = self.instance()
        inst.put("/pkg/a.7z", DATA)
        rows = [
            ("missing file", "/pkg/b.7z", 404),
            ("folder", "/pkg", 404),
            ("dot-dot", "/../../etc/passwd", 403),
            ("encoded dot-dot", "/pkg/%2e%2e/%2e%2e/etc/passwd", 403),
            ("post", "/pkg/a.7z", 405),
        ]
        for name, path, status in rows:
            with self.subTest(name):
                method = "POST" if name == "post" else "GET"
                got_status, headers, body = inst.request("cdn", method, path)
                self.assertEqual(got_status, status)
                self.assertIn("error", json.loads(body))
        status, answer = self.control.call("PUT", inst.url("/files/../outside.bin"), raw=b"x")
        self.assertEqual(status, 400, answer)


class FaultTest(StandinTestCase):
    def test_Faults_StatusScriptRunsOutThenServesNormally(self):
        inst = self.instance()
        inst.put("/pkg/a.7z", DATA)
        inst.fault("cdn", "/pkg/a.7z", [{"status": 503, "times": 2}, {"status": 500}])
        got = [inst.request("cdn", "GET", "/pkg/a.7z")[::2] for _ in range(4)]
        self.assertEqual(got, [(503, b"503 Service Unavailable\n"), (503, b"503 Service Unavailable\n"),
                               (500, b"500 Internal Server Error\n"), (200, DATA)])

    def test_Faults_TimesZeroRepeatsUntilReplaced(self):
        inst = self.instance()
        inst.put("/a", DATA)
        inst.fault("cdn", "/a", [{"status": 503, "times": 0}])
        self.assertEqual([inst.request("cdn", "GET", "/a")[0] for _ in range(5)], [503] * 5)
        inst.fault("cdn", "/a", [])
        self.assertEqual(inst.request("cdn", "GET", "/a")[0], 200)

    def test_Faults_OneShotActionsShapeTheAnswer(self):
        rows = [
            # name, role, action, Range sent, status, header checked, body
            ("status with body", "api", {"status": 200, "body": '{"code":0}'}, None, 200,
             ("Content-Length", "10"), b'{"code":0}'),
            ("relative redirect", "cdn", {"redirect": "/other/b.7z"}, None, 302,
             ("Location", "/other/b.7z"), b""),
            ("absolute redirect", "cdn", {"redirect": "https://127.0.0.1:1/x", "status": 301},
             None, 301, ("Location", "https://127.0.0.1:1/x"), b""),
            # A downgrade as a hostile content network would send it.
            ("redirect to http", "cdn", {"redirect": "http://127.0.0.1:1/x"}, None, 302,
             ("Location", "http://127.0.0.1:1/x"), b""),
            ("redirect to ftp", "cdn", {"redirect": "ftp://127.0.0.1:1/x"}, None, 302,
             ("Location", "ftp://127.0.0.1:1/x"), b""),
            ("ignore range", "cdn", {"ignore_range": True}, "bytes=10-19", 200,
             ("Content-Length", "100"), DATA),
            ("empty answer for a file with content", "cdn", {"status": 200, "body": ""}, None, 200,
             ("Content-Length", "0"), b""),
        ]
        for name, role, action, range_, status, (header, value), body in rows:
            with self.subTest(name):
                inst = self.instance()
                inst.put("/pkg/a.7z", DATA)
                inst.fault(role, "/pkg/a.7z", [action])
                headers = {"Range": range_} if range_ else {}
                got_status, got_headers, got_body = inst.request(role, "GET", "/pkg/a.7z",
                                                                 headers=headers)
                self.assertEqual((got_status, got_headers.get(header), got_body),
                                 (status, value, body))
                after = inst.request(role, "GET", "/pkg/a.7z", headers=headers)[0]
                self.assertEqual(after, {"api": 404, "cdn": 206 if range_ else 200}[role])

    def test_Faults_DropAfterSendsFullLengthThenCuts(self):
        inst = self.instance()
        inst.put("/pkg/a.7z", DATA)
        inst.fault("cdn", "/pkg/a.7z", [{"drop_after": 10}])
        conn = inst.connect("cdn")
        conn.request("GET", "/pkg/a.7z")
        response = conn.getresponse()
        self.assertEqual(response.getheader("Content-Length"), "100")
        with self.assertRaises(http.client.IncompleteRead) as caught:
            response.read()
        self.assertEqual(caught.exception.partial, DATA[:10])
        conn.close()
        self.assertEqual(inst.request("cdn", "GET", "/pkg/a.7z")[2], DATA)

    def test_Faults_NoLengthEndsTheBodyByClosing(self):
        inst = self.instance()
        inst.put("/pkg/a.7z", DATA)
        inst.fault("cdn", "/pkg/a.7z", [{"no_length": True, "times": 2}])
        for method, body in (("HEAD", b""), ("GET", DATA)):
            with self.subTest(method):
                conn = inst.connect("cdn")
                conn.request(method, "/pkg/a.7z")
                response = conn.getresponse()
                self.assertIsNone(response.getheader("Content-Length"))
                self.assertEqual(response.getheader("Connection"), "close")
                self.assertEqual(response.read(), body)
                conn.close()
        self.assertEqual(inst.request("cdn", "HEAD", "/pkg/a.7z")[1].get("Content-Length"), "100")

    def test_Faults_Http10AnswersWithAnOldStatusLineAndCloses(self):
        inst = self.instance()
        inst.put("/pkg/a.7z", DATA)
        inst.fault("cdn", "/pkg/a.7z", [{"http10": True, "status": 404, "body": "<html>gone</html>"}])
        conn = inst.connect("cdn")
        conn.request("GET", "/pkg/a.7z")
        response = conn.getresponse()
        self.assertEqual((response.version, response.status, response.read()),
                         (10, 404, b"<html>gone</html>"))
        self.assertTrue(response.will_close)
        conn.close()
        self.assertEqual(inst.request("cdn", "GET", "/pkg/a.7z")[:3:2], (200, DATA))

    def test_Faults_DripSendsTheBodySlowly(self):
        inst = self.instance()
        inst.put("/pkg/a.7z", DATA * 5)
        inst.fault("cdn", "/pkg/a.7z", [{"drip": 1000}])
        started = time.monotonic()
        status, _, body = inst.request("cdn", "GET", "/pkg/a.7z")
        elapsed = time.monotonic() - started
        self.assertEqual((status, body), (200, DATA * 5))
        # 500 bytes at 1000 B/s in 100-byte pieces: the last leaves at 0.4 s.
        self.assertGreaterEqual(elapsed, 0.35)

    def test_Faults_IdleTimeoutDropsAClientThatStopsReading(self):
        inst = self.instance()
        big = bytes(range(256)) * (16 * 1024)  # 4 MiB, more than any socket buffers hold
        inst.put("/pkg/big.7z", big)
        inst.fault("cdn", "/pkg/big.7z", [{"idle_timeout": 1, "times": 2}])

        stalled = socket.create_connection(("127.0.0.1", inst.info["cdn"]))
        stalled.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        stalled.sendall(b"GET /pkg/big.7z HTTP/1.1\r\nHost: x\r\n\r\n")
        def dropped():
            entries = inst.log()
            return bool(entries) and entries[0].get("idle_dropped", False)
        deadline = time.monotonic() + 30
        while not dropped() and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertTrue(dropped())
        received = b""
        while True:
            data = stalled.recv(65536)
            if not data:
                break
            received += data
        stalled.close()
        self.assertLess(len(received), len(big))

        # A client that keeps reading gets everything, and no drop is logged.
        self.assertEqual(inst.request("cdn", "GET", "/pkg/big.7z")[2], big)
        self.assertNotIn("idle_dropped", inst.log()[1])

    def test_Faults_HangSendsNothingAndIsLogged(self):
        inst = self.instance()
        inst.put("/pkg/a.7z", DATA)
        inst.fault("cdn", "/pkg/a.7z", [{"hang": True}])
        conn = inst.connect("cdn", timeout=0.5)
        conn.request("GET", "/pkg/a.7z")
        with self.assertRaises(socket.timeout):
            conn.getresponse()
        conn.close()
        self.assertEqual([e["path"] for e in inst.log()], ["/pkg/a.7z"])
        self.assertEqual(inst.request("cdn", "GET", "/pkg/a.7z")[2], DATA)

    def test_Faults_RejectsBadScripts(self):
        inst = self.instance()
        rows = [
            ("unknown key", {"role": "cdn", "path": "/a", "script": [{"explode": 1}]}),
            ("hang with status", {"role": "cdn", "path": "/a",
                                  "script": [{"hang": True, "status": 500}]}),
            ("zero drip", {"role": "cdn", "path": "/a", "script": [{"drip": 0}]}),
            ("zero idle time-out", {"role": "cdn", "path": "/a", "script": [{"idle_timeout": 0}]}),
            ("negative times", {"role": "cdn", "path": "/a",
                                "script": [{"status": 500, "times": -1}]}),
            ("no effect", {"role": "cdn", "path": "/a", "script": [{"times": 2}]}),
            ("unknown role", {"role": "web", "path": "/a", "script": [{"status": 500}]}),
            ("relative path", {"role": "cdn", "path": "a", "script": [{"status": 500}]}),
        ]
        for name, spec in rows:
            with self.subTest(name):
                status, answer = self.control.call("POST", inst.url("/faults"), spec)
                self.assertEqual(status, 400)
                self.assertIn("error", answer)


class RequestLogTest(StandinTestCase):
    def test_RequestLog_RecordsExactRequestsInArrivalOrder(self):
        inst = self.instance()
        inst.put("/pkg/a.7z", DATA)
        body = b"a=1&sign=\xff\xfe"
        with socket.create_connection(("127.0.0.1", inst.info["api"]), timeout=CEILING) as s:
            # Two requests on one kept-alive connection.
            s.sendall(b"POST /api/pcg/config/pkgVerCheck/v2?x=1 HTTP/1.1\r\nHost: h\r\n"
                      b"X-B: 2\r\nX-A: 1\r\nX-A: 3\r\nContent-Length: 11\r\n\r\n" + body)
            reader = s.makefile("rb")
            # Not a form: refused, and still logged byte for byte.
            self.assertTrue(reader.readline().startswith(b"HTTP/1.1 400"))
            length = 0
            while (line := reader.readline()) != b"\r\n":
                if line.lower().startswith(b"content-length:"):
                    length = int(line.split(b":")[1])
            reader.read(length)
            s.sendall(b"POST /collector/api/report HTTP/1.1\r\nHost: h\r\n"
                      b"Transfer-Encoding: chunked\r\n\r\n3\r\n{\"a\r\n2\r\n\"}\r\n0\r\n\r\n")
            self.assertTrue(reader.readline().startswith(b"HTTP/1.1 404"))
        inst.request("cdn", "GET", "/pkg/a.7z?v=2", headers={"Range": "bytes=0-0"})
        cdn_port = inst.info["cdn"]
        expected = [
            {"role": "api", "method": "POST", "path": "/api/pcg/config/pkgVerCheck/v2?x=1",
             "headers": [["Host", "h"], ["X-B", "2"], ["X-A", "1"], ["X-A", "3"],
                         ["Content-Length", "11"]],
             "body": "a=1&sign=\ufffd\ufffd", "body_b64": base64.b64encode(body).decode(),
             "connection": 1},
            {"role": "api", "method": "POST", "path": "/collector/api/report",
             "headers": [["Host", "h"], ["Transfer-Encoding", "chunked"]],
             "body": '{"a"}', "body_b64": base64.b64encode(b'{"a"}').decode(),
             "connection": 1},
            {"role": "cdn", "method": "GET", "path": "/pkg/a.7z?v=2",
             "headers": [["Host", f"127.0.0.1:{cdn_port}"], ["Accept-Encoding", "identity"],
                         ["Range", "bytes=0-0"]],
             "body": "", "body_b64": "", "connection": 1},
        ]
        log = inst.log()
        received = [entry.pop("received") for entry in log]
        self.assertEqual(log, expected)
        self.assertEqual(received, sorted(received))
        # A second connection to the api gets the next number.
        inst.request("api", "GET", "/nothing")
        self.assertEqual(inst.log("api")[-1]["connection"], 2)
        cdn_log = inst.log("cdn")
        self.assertEqual(cdn_log[0].pop("received"), received[2])
        self.assertEqual(cdn_log, expected[2:])
        self.assertEqual(inst.log("collector"), [])

    def test_CannedResponses_MatchRoleMethodAndPath(self):
        inst = self.instance()
        path = "/api/pcg/config/pkgVerCheck/v2"
        inst.respond(role="api", method="POST", path=path, status=200, body="old")
        inst.respond(role="api", method="POST", path=path, status=200, body='{"code":0}',
                     headers=[["Content-Type", "application/json"], ["X-Trace", "t1"]])
        inst.respond(role="collector", method="POST", path="/collector/api/report", status=204)
        rows = [
            ("replaced answer", "api", "POST", path, 200, b'{"code":0}'),
            ("query still matches the path", "api", "POST", path + "?x=1", 200, b'{"code":0}'),
            ("other method", "api", "GET", path, 405, None),
            ("other role", "collector", "POST", path, 404, None),
            ("collector answer", "collector", "POST", "/collector/api/report", 204, b""),
        ]
        for name, role, method, target, status, body in rows:
            with self.subTest(name):
                got_status, headers, got_body = inst.request(role, method, target, body="k=v")
                self.assertEqual(got_status, status)
                if body is None:
                    self.assertIn("error", json.loads(got_body))
                    self.assertEqual(headers["Content-Type"], "application/json")
                else:
                    self.assertEqual(got_body, body)
        _, headers, _ = inst.request("api", "POST", path)
        self.assertEqual((headers["Content-Type"], headers["X-Trace"]), ("application/json", "t1"))


class IsolationTest(StandinTestCase):
    def test_Instances_ShareNoState(self):
        a, b = self.instance(), self.instance()
        self.assertEqual(len({a.info[r] for r in ("api", "cdn", "collector")}
                             | {b.info[r] for r in ("api", "cdn", "collector")}), 6)
        a.put("/pkg/a.7z", DATA)
        a.fault("api", "/x", [{"status": 503, "times": 0}])
        a.respond(role="collector", method="POST", path="/r", status=200, body="a")
        self.assertEqual(b.request("cdn", "GET", "/pkg/a.7z")[0], 404)
        self.assertEqual(b.request("api", "GET", "/x")[0], 404)
        self.assertEqual(b.request("collector", "POST", "/r")[0], 404)
        self.assertEqual(a.request("api", "GET", "/x")[0], 503)
        self.assertEqual(len(b.log()), 3)
        self.assertEqual([e["path"] for e in a.log()], ["/x"])

        self.assertEqual(a.delete()[0], 200)
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", a.info["cdn"]), timeout=CEILING)
        for method, suffix in (("GET", "/log"), ("DELETE", ""), ("POST", "/faults")):
            with self.subTest(f"{method} on a deleted instance"):
                status, answer = self.control.call(method, a.url(suffix), {})
                self.assertEqual(status, 404)
                self.assertIn("error", answer)
        self.assertEqual(b.request("cdn", "GET", "/pkg/a.7z")[0], 404)


class ControlTest(StandinTestCase):
    def test_Control_AnswersHealthAndRejectsBadCalls(self):
        self.assertEqual(self.control.call("GET", "/health"), (200, {"ok": True}))
        inst = self.instance()
        rows = [
            ("not JSON", "POST", "/instances", b"{nope", 400),
            ("tls not a flag", "POST", "/instances", b'{"tls": "yes"}', 400),
            ("unknown endpoint", "GET", "/nothing", None, 404),
            ("wrong method", "GET", "/instances", None, 405),
            ("response without role", "POST", inst.url("/responses"), b'{"path": "/a"}', 400),
        ]
        for name, method, path, body, status in rows:
            with self.subTest(name):
                got_status, answer = self.control.call(method, path, raw=body)
                self.assertEqual(got_status, status)
                self.assertIn("error", answer)


def _request_in_thread(inst, role, path):
    """Starts a GET on a thread; returns (thread, outcome list)."""
    outcome = []

    def run():
        conn = inst.connect(role)
        try:
            conn.request("GET", path)
            outcome.append(conn.getresponse().read())
        except (http.client.HTTPException, OSError) as e:
            outcome.append(e)
        finally:
            conn.close()

    thread = threading.Thread(target=run, daemon=True)
    thread.start()
    return thread, outcome


class StopTest(StandinTestCase):
    def test_Delete_EndsHungAndDrippingRequestsPromptly(self):
        rows = [
            ("hang", {"hang": True}, http.client.RemoteDisconnected),
            ("drip", {"drip": 1}, http.client.IncompleteRead),
        ]
        for name, action, error in rows:
            with self.subTest(name):
                inst = self.instance(tls=True)
                inst.put("/pkg/a.7z", DATA)
                inst.fault("cdn", "/pkg/a.7z", [action])
                thread, outcome = _request_in_thread(inst, "cdn", "/pkg/a.7z")
                wait_until(lambda: inst.log("cdn"), "the request to arrive")
                started = time.monotonic()
                self.assertEqual(inst.delete()[0], 200)
                thread.join(CEILING)
                self.assertFalse(thread.is_alive(), "the client was not released")
                self.assertLess(time.monotonic() - started, 5.0)
                self.assertIsInstance(outcome[0], error)

    def test_Sigterm_StopsSupervisorAndItsInstances(self):
        supervisor = StandinProcess(SCRATCH, "supervise")
        try:
            inst = Instance(Control(int(supervisor.ports)), tls=False)
            inst.fault("api", "/slow", [{"hang": True}])
            thread, outcome = _request_in_thread(inst, "api", "/slow")
            wait_until(lambda: inst.log(), "the request to arrive")
        finally:
            rc = supervisor.stop()
        self.assertEqual(rc, 0, supervisor.diagnostics())
        thread.join(CEILING)
        self.assertFalse(thread.is_alive(), "the hung client was not released")
        self.assertIsInstance(outcome[0], http.client.RemoteDisconnected)


class TlsTest(StandinTestCase):
    def test_Tls_VerifiesAgainstTheSetUpCa(self):
        inst = self.instance(tls=True)
        self.assertEqual(inst.scheme, "https")
        inst.put("/a", DATA)
        for host in ("127.0.0.1", "localhost"):
            with self.subTest(host):
                self.assertEqual(inst.request("cdn", "GET", "/a", host=host)[::2], (200, DATA))

    def test_Tls_HandshakeFailuresLeaveTheServerRunning(self):
        inst = self.instance(tls=True)
        with self.assertRaises(ssl.SSLCertVerificationError):
            inst.request("api", "GET", "/x", trust_ca=False)
        with socket.create_connection(("127.0.0.1", inst.info["api"]), timeout=CEILING) as s:
            s.sendall(b"GET /x HTTP/1.1\r\nHost: h\r\n\r\n")
            while s.recv(4096):
                pass
        self.assertEqual(inst.request("api", "GET", "/x")[0], 404)
        # Only the trusted request reached the HTTP layer.
        self.assertEqual(len(inst.log()), 1)


    def test_Tls_UnknownCaInstanceIsRefusedByTheSetUpCa(self):
        inst = self.instance(tls=True, unknown_ca=True)
        self.assertEqual(inst.scheme, "https")
        with self.assertRaises(ssl.SSLCertVerificationError):
            inst.request("api", "GET", "/x")
        # The same instance is sound for a client that trusts its CA.
        context = ssl.create_default_context()
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        conn = http.client.HTTPSConnection("127.0.0.1", inst.info["api"], timeout=CEILING,
                                           context=context)
        try:
            conn.request("GET", "/x")
            self.assertEqual(conn.getresponse().status, 404)
        finally:
            conn.close()

    def test_Tls_UnknownCaNeedsTls(self):
        status, answer = self.control.call("POST", "/instances", {"tls": False, "unknown_ca": True})
        self.assertEqual(status, 400)
        self.assertIn("unknown_ca", answer["error"])

    def test_Tls_OtherHostInstanceFailsOnlyTheHostNameCheck(self):
        inst = self.instance(tls=True, other_host=True)
        self.assertEqual(inst.scheme, "https")
        for host in ("127.0.0.1", "localhost"):
            with self.subTest(host):
                with self.assertRaisesRegex(ssl.SSLCertVerificationError, "mismatch|match"):
                    inst.request("api", "GET", "/x", host=host)
        # The chain itself is the trusted CA's.
        context = ssl.create_default_context(cafile=CERTS[0])
        context.check_hostname = False
        conn = http.client.HTTPSConnection("127.0.0.1", inst.info["api"], timeout=CEILING,
                                           context=context)
        try:
            conn.request("GET", "/x")
            self.assertEqual(conn.getresponse().status, 404)
        finally:
            conn.close()

    def test_Tls_OtherHostNeedsTlsAlone(self):
        for name, spec in (("plain", {"tls": False, "other_host": True}),
                           ("with unknown CA", {"tls": True, "unknown_ca": True, "other_host": True})):
            with self.subTest(name):
                status, answer = self.control.call("POST", "/instances", spec)
                self.assertEqual(status, 400)
                self.assertIn("other_host", answer["error"])


class ActionReportTest(StandinTestCase):
    """The web API checks the sign of a launcher action report."""

    FIELDS = {
        "action_type": "start",
        "ad_info": '{"track_ad_channel_name":"\u901a\u7528CPA\u6e20\u9053","id":1}',
        "downloader_version": "1.2.3.4",
        "game_id": "47203",
        "media_click_id": "a+b&c=d %e",
        "timestamp": "1700000000",
        "udid": "0123456789abcdef0123456789abcdef",
        "udid2": "0123456789ABCDEF0123456789ABCDEF",
    }

    def post(self, inst, body):
        status, _, data = inst.request("api", "POST", "/api/pcg/launcher/action", body=body,
                                       headers={"Content-Type": "application/x-www-form-urlencoded"})
        return status, json.loads(data)

    def test_ActionReport_RecomputesTheSignFromTheDecodedValues(self):
        import api as api_role
        raw = "".join(self.FIELDS[name] for name in api_role.ACTION_FIELDS) + api_role.SIGNING_SALT
        good = hashlib.md5(raw.encode("utf-8")).hexdigest()
        inst = self.instance()
        rows = [
            ("matching sign", good, 200, 0, True),
            ("wrong sign", "0" * 32, 200, 1, False),
        ]
        for name, sign, status, code, matched in rows:
            with self.subTest(name):
                body = urllib.parse.urlencode(dict(self.FIELDS, sign=sign), quote_via=urllib.parse.quote)
                got_status, answer = self.post(inst, body)
                self.assertEqual(got_status, status)
                self.assertEqual(answer["code"], code)
                self.assertEqual(answer["data"]["sign_matched"], matched)
                self.assertEqual(answer["data"]["expected_sign"], good)
                self.assertEqual(answer["data"]["fields"]["media_click_id"], "a+b&c=d %e")

    def test_ActionReport_RejectsIncompleteOrMalformedForms(self):
        inst = self.instance()
        rows = [
            ("no sign", urllib.parse.urlencode(self.FIELDS), "sign"),
            ("no udid2", urllib.parse.urlencode({k: v for k, v in self.FIELDS.items() if k != "udid2"})
             + "&sign=x", "udid2"),
            ("not a form", "just text", "not a form"),
            ("repeated field", urllib.parse.urlencode(dict(self.FIELDS, sign="x")) + "&udid=y",
             "not a form"),
        ]
        for name, body, complaint in rows:
            with self.subTest(name):
                status, answer = self.post(inst, body)
                self.assertEqual(status, 400)
                self.assertIn(complaint, answer["error"])


class CollectorTest(StandinTestCase):
    REPORT = "/collector/api/report"
    EVENT = '{"logs":[{"kvs":{"event_id":"a.b.c","ad_info":"\u901a\u7528"},"level":2}]}'.encode()

    def post(self, inst, role, body, **headers):
        sent = {"L-App-Id": "L-PC-EVENT-TRACING-SDK", "L-Topic-Id": "game.sdk.log",
                "L-Sign": base64.b64encode(hashlib.sha256(body).digest()).decode(),
                "Content-Type": "application/json"}
        sent.update({k.replace("_", "-"): v for k, v in headers.items()})
        status, headers, answer = inst.request(role, "POST", self.REPORT, body=body, headers=sent)
        if headers.get("Content-Type") == "application/json":
            answer = json.loads(answer)
        return status, answer

    def test_Collector_ChecksTheSignAndRecordsEveryEventOnBothEndpoints(self):
        inst = self.instance()
        rows = [
            ("signed event", "collector", self.EVENT, {}, 200),
            ("secondary endpoint", "collector_backup", self.EVENT, {}, 200),
            ("sign of other bytes", "collector", self.EVENT,
             {"L_Sign": base64.b64encode(hashlib.sha256(b"x").digest()).decode()}, 403),
            ("wrong app id", "collector", self.EVENT, {"L_App_Id": "x"}, 400),
            ("wrong topic", "collector", self.EVENT, {"L_Topic_Id": "x"}, 400),
            ("not JSON", "collector", b"{", {}, 400),
            ("two logs", "collector", b'{"logs":[{},{}]}', {}, 400),
        ]
        for name, role, body, headers, status in rows:
            with self.subTest(name):
                got, answer = self.post(inst, role, body, **headers)
                self.assertEqual(got, status, answer)
        mismatch = self.post(inst, "collector", b"{}", L_Sign="AAAA")[1]
        self.assertEqual(mismatch["expected_sign"],
                         base64.b64encode(hashlib.sha256(b"{}").digest()).decode())
        self.assertEqual(len(inst.log("collector")), len(rows))
        backup = inst.log("collector_backup")
        self.assertEqual([base64.b64decode(e["body_b64"]) for e in backup], [self.EVENT])

    def test_Collector_EndpointsFailOneByOne(self):
        inst = self.instance()
        inst.fault("collector", self.REPORT, [{"status": 500, "times": 0}])
        self.assertEqual(self.post(inst, "collector", self.EVENT)[0], 500)
        self.assertEqual(self.post(inst, "collector_backup", self.EVENT)[0], 200)

        inst.fault("collector_backup", self.REPORT, [{"hang": True}])
        with self.assertRaises(socket.timeout):
            inst.request("collector_backup", "POST", self.REPORT, body=self.EVENT, timeout=0.5)

        port = inst.info["collector"]
        inst.refuse("collector", True)
        inst.refuse("collector", True)
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", port), timeout=CEILING)
        self.assertEqual(self.post(inst, "collector_backup", self.EVENT)[0], 200)
        inst.fault("collector", self.REPORT, [])
        inst.refuse("collector", False)
        self.assertEqual(self.post(inst, "collector", self.EVENT)[0], 200)
        self.assertEqual(len(inst.log("collector")), 2)

        status, answer = self.control.call("POST", inst.url("/refuse"), {"role": "collector"})
        self.assertEqual(status, 400)
        self.assertIn("refuse", answer["error"])
        inst.refuse("collector", True)
        self.assertEqual(inst.delete()[0], 200)


class PluginHandlerTest(unittest.TestCase):
    """In process: later work plugs Python handlers into a role's HANDLERS."""

    def test_PluginHandlers_AnswerAfterCannedAndBeforeTheRoleDefault(self):
        import api as api_role
        from httpcore import Response
        from instance import Instance as RoleInstance

        inst = RoleInstance("plug", None)
        inst.start()
        self.addCleanup(inst.stop)
        port = inst.describe()["api"]

        def echo(request):
            return Response.json(200, {"sign": request.header("x-sign"), "query": request.query,
                                       "body": request.body.decode()})

        def broken(request):
            raise ValueError("boom")

        plugged = {"/echo": echo, "/broken": broken, "/canned": echo}
        inst.set_response("api", "POST", "/canned", 201, [], b"canned")
        rows = [
            ("handler sees the request", "/echo?x=1", 200,
             {"sign": "s1", "query": "x=1", "body": "a=1"}),
            ("failing handler", "/broken", 500, None),
            ("canned answer first", "/canned", 201, None),
            ("no handler", "/other", 404, None),
        ]
        with unittest.mock.patch.dict(api_role.HANDLERS, plugged):
            for name, path, status, answer in rows:
                with self.subTest(name), self.assertLogs("standin", "INFO") as logs:
                    got_status, _, body = call(port, "POST", path, body="a=1",
                                               headers={"X-Sign": "s1"})
                    self.assertEqual(got_status, status)
                    if answer is not None:
                        self.assertEqual(json.loads(body), answer)
                    if status == 500:
                        self.assertIn("boom", json.loads(body)["error"])
                        self.assertTrue(any("handler for /broken failed" in line
                                            for line in logs.output))


UNRESERVED = frozenset(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~")
SALT = "4e9a0c7b21d5f8e3a6b09c1d7e2f54a8"
VERSION_CHECK = "/api/pcg/config/pkgVerCheck/v2"
LAUNCHER_INFO = "/api/pcg/launcher/info"


def launcher_sign(*values):
    """The launcher's sign: MD5 of the percent-encoded concatenation, then the salt."""
    joined = "".join(values).encode("utf-8")
    encoded = "".join(chr(b) if b in UNRESERVED else f"%{b:02X}" for b in joined)
    return hashlib.md5((encoded + SALT).encode("ascii")).hexdigest()


def version_check_body(key="0f3c9a", version="3.0.16.0", timestamp="1765500000", sign=None):
    sign = sign if sign is not None else launcher_sign(key, version, "47203", timestamp)
    return (f"downloader_key={key}&downloader_version={version}&game_id=47203"
            f"&timestamp={timestamp}&sign={sign}")


def launcher_info_body(key="0f3c9a", timestamp="1765500000", sign=None):
    sign = sign if sign is not None else launcher_sign(key, "47203", timestamp)
    return f"downloader_key={key}&game_id=47203&timestamp={timestamp}&sign={sign}"


class DemoTestCase(StandinTestCase):
    def setUp(self):
        super().setUp()
        self.inst = self.instance(tls=True)

    def post(self, path, body):
        status, _, data = self.inst.request(
            "api", "POST", path, body=body,
            headers={"Content-Type": "application/x-www-form-urlencoded"})
        self.assertEqual(status, 200, data)
        return json.loads(data)

    def version_data(self):
        answer = self.post(VERSION_CHECK, version_check_body())
        self.assertEqual((answer["code"], answer["message"]), (0, "success"))
        return answer["data"]

    def fetch(self, url, headers=None, method="GET"):
        """(status, headers, body) of a content-role address the API answered with."""
        split = urllib.parse.urlsplit(url)
        self.assertEqual((split.scheme, split.hostname, split.port),
                         ("https", "127.0.0.1", self.inst.info["cdn"]), url)
        return self.inst.request("cdn", method, split.path, headers=headers or {})


class SignedApiTest(DemoTestCase):
    """The version check and the launcher information are answered only when signed."""

    def test_SignedRequests_AreAnsweredAndBadSignsRefusedAndLogged(self):
        rows = [
            # name, path, body, code
            ("version check", VERSION_CHECK, version_check_body(), 0),
            ("version check, empty key", VERSION_CHECK, version_check_body(key=""), 0),
            # A character outside the unreserved set is signed percent-encoded.
            ("version check, key needing encoding", VERSION_CHECK, version_check_body(key="ab*c!"), 0),
            ("version check, sign of the raw text", VERSION_CHECK,
             version_check_body(sign=hashlib.md5(("0f3c9a3.0.16.0472031765500000" + SALT)
                                                 .encode()).hexdigest().upper()), 1),
            ("version check, sign of other fields", VERSION_CHECK,
             version_check_body(timestamp="1765500001",
                                sign=launcher_sign("0f3c9a", "3.0.16.0", "47203", "1765500000")), 1),
            ("launcher info", LAUNCHER_INFO, launcher_info_body(), 0),
            ("launcher info, version check's sign", LAUNCHER_INFO,
             launcher_info_body(sign=launcher_sign("0f3c9a", "3.0.16.0", "47203", "1765500000")), 1),
        ]
        for name, path, body, code in rows:
            with self.subTest(name):
                answer = self.post(path, body)
                self.assertEqual(answer["code"], code, answer)
                if code == 0:
                    self.assertTrue(answer["data"])
                else:
                    self.assertEqual(answer["message"], "sign mismatch")
                    self.assertNotIn("game_package", answer["data"])
        log = self.inst.log("api")
        self.assertEqual([e["sign_matched"] for e in log], [code == 0 for *_, code in rows])
        self.assertEqual(log[0]["body"], rows[0][2])

    def test_SignedRequests_RejectWrongMethodAndIncompleteForms(self):
        rows = [
            ("GET", VERSION_CHECK, None, 405),
            ("POST", VERSION_CHECK, version_check_body().replace("timestamp", "time"), 400),
            ("POST", LAUNCHER_INFO, "downloader_key=&game_id=47203&timestamp=1", 400),
            ("POST", "/api/pcg/other", "a=1", 404),
        ]
        for method, path, body, status in rows:
            with self.subTest(f"{method} {path}"):
                self.assertEqual(self.inst.request("api", method, path, body=body)[0], status)

    def test_FaultScripts_ApplyToTheApiAndTheDemoContent(self):
        self.inst.fault("api", VERSION_CHECK, [{"status": 503}, {"hang": True}])
        self.assertEqual(self.inst.request("api", "POST", VERSION_CHECK,
                                           body=version_check_body())[0], 503)
        with self.assertRaises(socket.timeout):
            self.inst.request("api", "POST", VERSION_CHECK, body=version_check_body(), timeout=1)
        package = urllib.parse.urlsplit(self.version_data()["game_package"]["package_url"]).path
        self.inst.fault("cdn", package, [{"drop_after": 100}])
        conn = self.inst.connect("cdn")
        try:
            conn.request("GET", package)
            response = conn.getresponse()
            with self.assertRaises(http.client.IncompleteRead):
                response.read()
        finally:
            conn.close()
        # The backup address is another path, so the main path's script leaves it alone.
        self.inst.fault("cdn", package, [{"status": 404, "times": 0}])
        backup = self.version_data()["game_package"]["package_url_backup"]
        self.assertEqual(self.fetch(backup)[0], 200)


class DemoVersionsTest(DemoTestCase):
    """Tests switch what the web API offers, one outcome of the download plan each."""

    def test_Switch_ChangesGameVersionPatchesAndLauncher(self):
        rows = [
            # settings, game version, [(diff base, patch address ends with)], launcher version
            ({}, "1.0.1", [("1.0.0", "_sdk_diff.7z")], "1.0.0.0"),
            ({"patches": ["plain"]}, "1.0.1", [("1.0.0", "-1.0.0-1.0.1.7z")], "1.0.0.0"),
            ({"patches": ["plain", "sdk_diff"]}, "1.0.1",
             [("1.0.0", "-1.0.0-1.0.1.7z"), ("1.0.0", "_sdk_diff.7z")], "1.0.0.0"),
            ({"patches": []}, "1.0.1", [], "1.0.0.0"),
            ({"game_version": "1.0.0", "patches": ["sdk_diff"]}, "1.0.0", [], "1.0.0.0"),
            ({"game_version": "1.0.1", "launcher": "newer"}, "1.0.1",
             [("1.0.0", "_sdk_diff.7z")], "9.0.0.0"),
        ]
        for settings, version, diffs, launcher in rows:
            with self.subTest(settings):
                self.inst.demo(**settings)
                data = self.version_data()
                self.assertEqual(data["game_version"], version)
                self.assertEqual(data["game_package"]["package_url"].rsplit("/", 1)[1],
                                 f"Veltharion-{version}.7z")
                got = [(d["diff_version"], d["diff_package_url"]) for d in data["diff_packages"]]
                self.assertEqual(len(got), len(diffs))
                for (base, url), (want_base, suffix) in zip(got, diffs):
                    self.assertEqual(base, want_base)
                    self.assertTrue(url.endswith(suffix), url)
                self.assertEqual(data["launcher_info"]["launcher_version"], launcher)
                self.assertEqual(self.inst.control.ok("GET", self.inst.url("/demo")),
                                 self.inst.control.ok("POST", self.inst.url("/demo"), {}))

    def test_Switch_RejectsUnknownSettingsAndKeepsTheState(self):
        before = self.inst.demo()
        for settings in ({"game_version": "2.0.0"}, {"patches": ["delta"]}, {"patches": "plain"},
                         {"launcher": "older"}, {"colour": "red"},
                         {"game_version": "1.0.0", "launcher": "older"}):
            with self.subTest(settings):
                status, answer = self.inst.control.call("POST", self.inst.url("/demo"), settings)
                self.assertEqual(status, 400)
                self.assertIn("error", answer)
        self.assertEqual(self.inst.demo(), before)

    def test_Switch_IsPrivateToTheInstance(self):
        other = self.instance(tls=True)
        self.inst.demo(game_version="1.0.0")
        self.assertEqual(other.demo()["game_version"], "1.0.1")


def seven_zip_listing(data, scratch):
    """{path with "/": bytes} of a 7z archive, extracted with 7zz."""
    folder = tempfile.mkdtemp(dir=scratch)
    archive = os.path.join(folder, "a.7z")
    with open(archive, "wb") as f:
        f.write(data)
    out = os.path.join(folder, "out")
    subprocess.run(["7zz", "x", "-y", f"-o{out}", archive], check=True, capture_output=True)
    files = {}
    for base, _, names in os.walk(out):
        for name in names:
            path = os.path.join(base, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, out).replace(os.sep, "/")] = f.read()
    return files


class DemoContentTest(DemoTestCase):
    """What the answers name is served, matches its sizes and MD5s, and unpacks right."""

    def packages(self):
        """(name, url, size, md5, unpacked size) of every package the answers can name."""
        self.inst.demo(patches=["sdk_diff", "plain"], launcher="newer")
        rows = []
        for version in ("1.0.0", "1.0.1"):
            self.inst.demo(game_version=version)
            data = self.version_data()
            p = data["game_package"]
            rows.append((f"full {version}", p["package_url"], p["package_size"], p["package_md5"],
                         p["package_uncompress_size"]))
            rows.append((f"full {version} backup", p["package_url_backup"], p["package_size"],
                         p["package_md5"], p["package_uncompress_size"]))
            for d in data["diff_packages"]:
                rows.append((d["diff_package_url"].rsplit("/", 1)[1], d["diff_package_url"],
                             d["diff_package_size"], d["diff_package_md5"],
                             d["diff_package_uncompress_size"]))
        launcher = data["launcher_info"]
        rows.append(("launcher", launcher["launcher_url"], launcher["launcher_size"],
                     launcher["launcher_md5"], None))
        return rows

    def test_Packages_AreServedWithRangesAndMatchTheirAnswers(self):
        rows = self.packages()
        self.assertEqual(len(rows), 7)
        for name, url, size, md5, unpacked in rows:
            with self.subTest(name):
                status, headers, body = self.fetch(url)
                self.assertEqual(status, 200)
                self.assertEqual(str(len(body)), size)
                self.assertEqual(hashlib.md5(body).hexdigest(), md5)
                status, headers, part = self.fetch(url, {"Range": "bytes=100-"})
                self.assertEqual(status, 206)
                self.assertEqual(headers["Content-Range"], f"bytes 100-{len(body) - 1}/{len(body)}")
                self.assertEqual(part, body[100:])
                status, headers, _ = self.fetch(url, method="HEAD")
                self.assertEqual(headers["Content-Length"], size)
                if unpacked is not None:
                    files = seven_zip_listing(body, SCRATCH)
                    self.assertEqual(str(sum(len(v) for v in files.values())), unpacked)

    def test_Packages_HoldTheGameFilesOfTheirVersion(self):
        self.inst.demo(patches=["sdk_diff", "plain"])
        base = {}
        for version in ("1.0.0", "1.0.1"):
            self.inst.demo(game_version=version)
            data = self.version_data()
            full = seven_zip_listing(self.fetch(data["game_package"]["package_url"])[2], SCRATCH)
            self.assertEqual(full["Veltharion.exe"], GAME_EXE_BYTES)
            self.assertEqual(full["QMTR_config.ini"],
                             f"[GAME]\r\ngameversion={version}\r\n".encode())
            self.assertEqual(data["game_package"]["game_exe"], "Veltharion.exe")
            base[version] = full
        old, new = base["1.0.0"], base["1.0.1"]
        changed = {k: v for k, v in new.items() if old.get(k) != v}
        self.assertIn("data/quests.pak", changed)
        self.assertIn("data/world.pak", changed)
        for diff in data["diff_packages"]:
            with self.subTest(diff["diff_package_url"]):
                patch = seven_zip_listing(self.fetch(diff["diff_package_url"])[2], SCRATCH)
                self.assertEqual(patch, changed)
                # The patch over 1.0.0 gives 1.0.1 file for file.
                self.assertEqual(dict(old, **patch), new)

    def test_RepairList_MatchesItsFiles(self):
        for version in ("1.0.0", "1.0.1"):
            with self.subTest(version):
                self.inst.demo(game_version=version)
                repair = self.version_data()["game_repair_config"]
                for key in ("config_url", "config_url_backup"):
                    status, _, body = self.fetch(repair[key])
                    self.assertEqual(status, 200)
                    listing = json.loads(body)
                self.assertEqual(listing["game_version"], version)
                self.assertIn("QMTR_config.ini", [e["file"] for e in listing["version_files"]])
                for entry in listing["version_files"]:
                    for key in ("game_file_url", "game_file_url_backup"):
                        status, _, data = self.fetch(repair[key] + "/" + entry["file"])
                        self.assertEqual(status, 200, entry["file"])
                        self.assertEqual(len(data), entry["size"])
                        self.assertEqual(hashlib.md5(data).hexdigest(), entry["md5"])
                        self.assertIsInstance(entry["timestamp"], int)

    def test_LauncherInfo_ImagesAndPagesAreServed(self):
        data = self.post(LAUNCHER_INFO, launcher_info_body())["data"]
        images = [(b["img_url"], b["md5"]) for b in data["banners"]]
        images.append((data["launcherBackground"]["url"], data["launcherBackground"]["md5"]))
        images.append((data["webPay"]["imgUrl"], data["webPay"]["md5"]))
        pages = [b["href"] for b in data["banners"]] + [data["moreNews"]["href"]]
        pages += [d["href"] for n in data["news"] for d in n["details"]]
        for bar in data["toolBars"]:
            images += [(bar["icon"], bar["icon_md5"]), (bar["icon_hover"], bar["icon_hover_md5"])]
            pages.append(bar["href"])
            for menu in bar["menus"]:
                if menu["type"] == "MENU_TEXT":
                    pages.append(menu["url"])
                else:
                    images.append((menu["url"], menu["md5"]))
        self.assertGreaterEqual(len(images), 8)
        for url, md5 in images:
            with self.subTest(url):
                status, _, body = self.fetch(url)
                self.assertEqual(status, 200)
                self.assertTrue(body.startswith(b"\x89PNG\r\n\x1a\n"))
                self.assertEqual(hashlib.md5(body).hexdigest(), md5)
        for url in pages:
            with self.subTest(url):
                self.assertEqual(self.fetch(url)[0], 200)
        self.assertTrue(data["downloadApp"]["enable"])
        self.assertEqual(data["news"][0]["details"][0]["text"], "维护公告：新版本1.0.1上线")

    def test_VcConfig_NamesThisInstancesInstaller(self):
        status, _, body = self.inst.request("cdn", "GET", "/tool/pcgame/vc_redist_config.json")
        self.assertEqual(status, 200)
        document = json.loads(body)
        entry = document["VC_redist"][0]
        self.assertEqual(entry["gameId"], 47203)
        self.assertEqual([entry[f"version{i}"] for i in range(1, 5)], [14, 40, 33810, 0])
        self.assertEqual(self.fetch(entry["download_url"])[2], GAME_EXE_BYTES)
        self.assertEqual(document["Game_log"][0]["gameId"], 47203)
        self.assertEqual(self.inst.request("cdn", "GET", "/tool/pcgame/vc_redist_config.json",
                                           headers={"Range": "bytes=0-0"})[2], b"{")

    def test_OwnFiles_TakePrecedenceOverTheDemoContent(self):
        path = urllib.parse.urlsplit(self.version_data()["game_package"]["package_url"]).path
        self.inst.put(path, b"replaced")
        self.assertEqual(self.inst.request("cdn", "GET", path)[2], b"replaced")
        self.assertEqual(self.instance(tls=True).request("cdn", "GET", path)[0], 200)
        self.assertNotEqual(self.instance(tls=True).request("cdn", "GET", path)[2], b"replaced")


class ServeModeTest(unittest.TestCase):
    def test_Serve_ServesTheContentFolderOverTls(self):
        content = tempfile.mkdtemp(dir=SCRATCH)
        os.makedirs(os.path.join(content, "pkg"))
        with open(os.path.join(content, "pkg", "a.7z"), "wb") as f:
            f.write(DATA)
        server = StandinProcess(SCRATCH, "serve", "--content", content)
        try:
            ports = json.loads(server.ports)
            self.assertEqual(sorted(ports), ["api", "cdn", "collector", "collector_backup", "scheme"])
            self.assertEqual(ports["scheme"], "https")
            self.assertEqual(call(ports["cdn"], "GET", "/pkg/a.7z", scheme="https")[::2],
                             (200, DATA))
            self.assertEqual(call(ports["api"], "POST", "/x", body="a", scheme="https")[0], 404)
        finally:
            rc = server.stop()
        self.assertEqual(rc, 0, server.diagnostics())
        self.assertTrue(os.path.isfile(os.path.join(content, "pkg", "a.7z")))

    def test_Serve_AnswersFromDemoContentWithItsOwnAddresses(self):
        server = StandinProcess(SCRATCH, "serve", "--content", DEMO)
        try:
            ports = json.loads(server.ports)
            status, _, body = call(ports["api"], "POST", VERSION_CHECK, body=version_check_body(),
                                   scheme="https")
            self.assertEqual(status, 200)
            url = json.loads(body)["data"]["game_package"]["package_url_backup"]
            self.assertTrue(url.startswith(f"https://127.0.0.1:{ports['cdn']}/backup/pkg/"), url)
            status, _, package = call(ports["cdn"], "GET", urllib.parse.urlsplit(url).path,
                                      scheme="https")
            self.assertEqual((status, len(package) > 0), (200, True))
            _, _, config = call(ports["cdn"], "GET", "/tool/pcgame/vc_redist_config.json",
                                scheme="https")
            self.assertIn(f"https://127.0.0.1:{ports['cdn']}/tool/pcgame/".encode(), config)
            self.assertNotIn(b"${CDN}", config)
        finally:
            rc = server.stop()
        self.assertEqual(rc, 0, server.diagnostics())


if __name__ == "__main__":
    unittest.main()
