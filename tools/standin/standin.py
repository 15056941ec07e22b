#!/usr/bin/env python3
"""Stand-in for the publisher's web API, content network and telemetry collector.

  standin.py supervise --port-file F --cert C --key K [--log-dir D]
                       [--unknown-ca-cert C2 --unknown-ca-key K2]
                       [--other-host-cert C3 --other-host-key K3] [--demo DEMO]
      control server on 127.0.0.1:0 that hands each test a private instance;
      C2/K2, a certificate from a CA the launcher does not trust, and C3/K3,
      one from the trusted CA for a host name other than 127.0.0.1, serve
      the instances that ask for them; every instance serves the demo content
      DEMO (made by democontent.py) beside its own files
  standin.py serve --content DIR --cert C --key K --port-file F [--log-dir D]
      one TLS instance serving DIR, for the demo; when DIR is demo content
      the web API answers from it

Both run until SIGTERM or SIGINT, then stop everything and exit 0.
"""

import argparse
import json
import logging
import os
import resource
import signal
import ssl
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import democontent  # noqa: E402
from control import ControlHandler, Supervisor  # noqa: E402
from httpcore import ThreadedServer  # noqa: E402
from instance import Instance  # noqa: E402

log = logging.getLogger("standin")

_STOP_SIGNALS = {signal.SIGTERM, signal.SIGINT}


def parse_args(argv):
    parser = argparse.ArgumentParser(prog="standin.py", description=__doc__.splitlines()[0])
    modes = parser.add_subparsers(dest="mode", required=True)
    for name in ("supervise", "serve"):
        mode = modes.add_parser(name)
        mode.add_argument("--port-file", required=True)
        mode.add_argument("--cert", required=True)
        mode.add_argument("--key", required=True)
        mode.add_argument("--log-dir")
        if name == "serve":
            mode.add_argument("--content", required=True)
        else:
            mode.add_argument("--unknown-ca-cert")
            mode.add_argument("--unknown-ca-key")
            mode.add_argument("--other-host-cert")
            mode.add_argument("--other-host-key")
            mode.add_argument("--demo")
    args = parser.parse_args(argv)
    if args.mode == "supervise" and (args.unknown_ca_cert is None) != (args.unknown_ca_key is None):
        parser.error("--unknown-ca-cert and --unknown-ca-key go together")
    if args.mode == "supervise" and (args.other_host_cert is None) != (args.other_host_key is None):
        parser.error("--other-host-cert and --other-host-key go together")
    return args


def setup_logging(log_dir):
    if log_dir:
        os.makedirs(log_dir, exist_ok=True)
        handler = logging.FileHandler(os.path.join(log_dir, "standin.log"), encoding="utf-8")
    else:
        handler = logging.StreamHandler(sys.stderr)
    handler.setFormatter(logging.Formatter("%(asctime)s standin[%(process)d] %(message)s"))
    log.addHandler(handler)
    log.setLevel(logging.INFO)


def raise_file_limit():
    # Every instance holds three listeners plus their connections; many
    # parallel tests exceed the usual soft limit of 1024.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard == resource.RLIM_INFINITY or soft < hard:
        try:
            resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
        except (ValueError, OSError):
            pass


def tls_context(cert, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return context


def write_port_file(path, text):
    # Readers poll for the file; the rename means they never see half of it.
    temp = f"{path}.{os.getpid()}.tmp"
    with open(temp, "w", encoding="ascii") as f:
        f.write(text)
    os.replace(temp, path)


def wait_for_stop_signal():
    signum = signal.sigwait(_STOP_SIGNALS)
    log.info("stopping on %s", signal.Signals(signum).name)


def supervise(args, context, unknown_ca_context, other_host_context):
    demo_root = None
    if args.demo:
        demo_root = os.path.abspath(args.demo)
        if democontent.load_manifest(demo_root) is None:
            raise SystemExit(f"standin: {args.demo} holds no demo content (no manifest.json)")
    supervisor = Supervisor(context, unknown_ca_context, other_host_context, demo_root)
    control = ThreadedServer(ControlHandler, None, "control")
    control.supervisor = supervisor
    control.start()
    write_port_file(args.port_file, f"{control.port}\n")
    log.info("supervisor listening on 127.0.0.1:%d", control.port)
    try:
        wait_for_stop_signal()
    finally:
        control.stop()
        supervisor.stop_all()


def serve(args, context):
    if not os.path.isdir(args.content):
        raise SystemExit(f"standin: no content folder {args.content}")
    content = os.path.abspath(args.content)
    demo_root = content if democontent.load_manifest(content) is not None else None
    instance = Instance("serve", context, content_root=content, demo_root=demo_root)
    instance.start()
    ports = instance.describe()
    del ports["id"]
    write_port_file(args.port_file, json.dumps(ports) + "\n")
    log.info("serving %s: %s", args.content, ports)
    try:
        wait_for_stop_signal()
    finally:
        instance.stop()


def main(argv=None):
    args = parse_args(argv)
    setup_logging(args.log_dir)
    # Blocked before any thread starts so that every thread inherits the mask
    # and only sigwait in the main thread takes the signal.
    signal.pthread_sigmask(signal.SIG_BLOCK, _STOP_SIGNALS)
    raise_file_limit()
    pairs = {"trusted": (args.cert, args.key)}
    if args.mode == "supervise" and args.unknown_ca_cert:
        pairs["unknown_ca"] = (args.unknown_ca_cert, args.unknown_ca_key)
    if args.mode == "supervise" and args.other_host_cert:
        pairs["other_host"] = (args.other_host_cert, args.other_host_key)
    contexts = {}
    for name, (cert, key) in pairs.items():
        try:
            contexts[name] = tls_context(cert, key)
        except (OSError, ssl.SSLError) as e:
            print(f"standin: cannot load certificate {cert} / key {key}: {e}", file=sys.stderr)
            return 2
    if args.mode == "supervise":
        supervise(args, contexts["trusted"], contexts.get("unknown_ca"), contexts.get("other_host"))
    else:
        serve(args, contexts["trusted"])
    return 0


if __name__ == "__main__":
    sys.exit(main())
