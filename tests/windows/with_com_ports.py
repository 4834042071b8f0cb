#!/usr/bin/env python3
"""Runs a Windows test under Wine with three COM ports laid out in the Wine prefix's device
folder: the first leads to a pseudo-terminal of this script's own (its modem lines kept and
recorded by the preload library), the second to a plain file (which Wine's sharing check lets
only one handle open at a time), the third to nothing. The test gets the three port names and
the record's path as its arguments; its exit status is this script's.

Usage: with_com_ports.py WINE_PREFIX PRELOAD_LIBRARY COMMAND...
"""
import fcntl
import os
import subprocess
import sys
import tempfile
import termios

PORTS = ("COM21", "COM22", "COM23")


def main():
    prefix, preload, command = sys.argv[1], sys.argv[2], sys.argv[3:]
    devices = os.path.join(prefix, "dosdevices")
    links = [os.path.join(devices, port.lower()) for port in PORTS]
    with tempfile.TemporaryDirectory(prefix="ferrolin-com-") as folder:
        master, slave = os.openpty()
        held = os.path.join(folder, "held")
        open(held, "w").close()
        record = os.path.join(folder, "lines.txt")
        for link in links:
            if os.path.lexists(link):
                os.remove(link)
        os.symlink(os.ttyname(slave), links[0])
        os.symlink(held, links[1])
        environment = dict(os.environ, LD_PRELOAD=preload, FERROLIN_MODEM_LINES_RECORD=record)

        # The terminal is made the controlling terminal of the test's own session, so that the
        # Wine server (a session leader without one) does not take it as its own when it opens
        # it, and get the hang-up when the terminal goes.
        def own_session():
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

        try:
            status = subprocess.run(command + list(PORTS) + ["Z:" + record], env=environment,
                                    stdin=subprocess.DEVNULL, pass_fds=(slave,),
                                    preexec_fn=own_session).returncode
        finally:
            for link in links[:2]:
                os.remove(link)
            os.close(slave)
            os.close(master)
    return status


if __name__ == "__main__":
    sys.exit(main())
