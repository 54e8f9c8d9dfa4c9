#!/usr/bin/env python3
"""The packets logsum-export writes, imported by a real tosser.

Each test sets up a node for Debian's crashmail in a folder of its own (an inbound and an
outbound directory, a JAM echo area STATS, a netmail area and a BAD area), lets logsum-export
write a packet into the inbound, runs `crashmail TOSS` and reads the message bases back with
jam_reader.py. crashmail ends with status 0 also when it refuses a packet, so a posting counts
as landed only when the log shows no error, no packet was renamed .bad, the BAD area is empty,
and the messages are where they were sent, their text the text format's output byte for byte
(CR for each line feed) followed by the tear and origin lines.

  tosser_test.py LOGSUM_EXPORT CRASHMAIL SAMPLE_LOG
"""
import glob
import os
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import jam_reader  # noqa: E402

EXPORT = CRASHMAIL = SAMPLE = None

NODE = "2:200/108"
LINK = "2:200/108.1"  # a point of the node that sends packets with a password
LINK_PASSWORD = "STATS123"  # the most a packet holds: 8 bytes
NETMAIL_POINT = "2:200/108.5"  # a point whose netmail waits in the node's netmail area
# Every run has the same "now": two postings differ only by their MSGIDs, which a tosser's
# duplicate check must tell apart.
ENVIRONMENT = {"SOURCE_DATE_EPOCH": "1796731200", "TZ": "UTC"}
TRAILER = b"--- logsum-export 1.0b\r * Origin: logsum-export tosser statistics (%s)\r"


class Node:
    """A crashmail node in `folder`. With `link`, LINK is a link that must give its password
    and may post to STATS; tossing then checks packets as for any link."""

    def __init__(self, folder, link=False):
        self.folder = folder
        for sub in ("in", "out", "tmp", "msg"):
            os.mkdir(os.path.join(folder, sub))
        self.inbound = os.path.join(folder, "in")
        self.log = os.path.join(folder, "crashmail.log")
        self.config = os.path.join(folder, "crashmail.prefs")
        self.link = link
        path = lambda *p: '"%s"' % os.path.join(folder, *p)  # noqa: E731
        lines = [
            'SYSOP "Sysop"',
            "LOGFILE " + path("crashmail.log"),
            "LOGLEVEL 3",
            "DUPEFILE %s 1000" % path("dupes"),
            "DUPEMODE BAD",
            "STATSFILE " + path("stats"),
            "DEFAULTZONE 2",
            "INBOUND " + path("in"),
            "OUTBOUND " + path("out"),
            "TEMPDIR " + path("tmp"),
            "CREATEPKTDIR " + path("tmp"),
            "PACKETDIR " + path("out"),
            "IMPORTSEENBY",
            "AKA " + NODE,
        ]
        if link:
            lines.append('NODE %s "" "%s"' % (LINK, LINK_PASSWORD))
        lines += [
            'NETMAIL "NETMAIL" %s JAM %s' % (NODE, path("msg", "netmail")),
            "IMPORT " + NETMAIL_POINT,
            'AREA "BAD" %s JAM %s' % (NODE, path("msg", "bad")),
            'AREA "STATS" %s JAM %s' % (NODE, path("msg", "stats")),
        ]
        if link:
            lines.append("EXPORT " + LINK)
        with open(self.config, "w") as f:
            f.write("\n".join(lines) + "\n")

    def post(self, *options):
        """Runs logsum-export on the sample log with `options`, the packet into the inbound."""
        return run([EXPORT, *options, "-o", self.inbound, SAMPLE])

    def toss(self):
        """Tosses the inbound; returns the lines the run added to crashmail's log."""
        before = os.path.getsize(self.log) if os.path.exists(self.log) else 0
        command = [CRASHMAIL, "SETTINGS", self.config, "TOSS"]
        if not self.link:
            command.append("NOSECURITY")  # a packet made on the node itself
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if done.returncode != 0:
            raise AssertionError("crashmail ended with %d:\n%s" % (done.returncode,
                                                                  done.stdout.decode("latin-1")))
        with open(self.log, "rb") as f:
            f.seek(before)
            return f.read().decode("latin-1").splitlines()

    def messages(self, area):
        return jam_reader.read_base(os.path.join(self.folder, "msg", area))

    def leftovers(self):
        return sorted(os.listdir(self.inbound))


def run(command):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          env=dict(os.environ, **ENVIRONMENT))


def report(*options):
    """The text format's output for the sample log, as a packet carries it: CR for LF."""
    done = run([EXPORT, *options, SAMPLE])
    assert done.returncode == 0, done.stderr
    return done.stdout.replace(b"\n", b"\r")


class TosserTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="logsum_tosser_test.")
        self.addCleanup(self.folder.cleanup)

    def node(self, link=False):
        return Node(self.folder.name, link)

    def assertPosted(self, node, *options):
        done = node.post(*options)
        self.assertEqual(done.returncode, 0, done.stderr.decode("latin-1"))
        self.assertEqual(done.stdout + done.stderr, b"")
        packets = node.leftovers()
        self.assertEqual(len(packets), 1, packets)
        self.assertRegex(packets[0], r"^[0-9a-f]{8}\.pkt$")
        return packets[0]

    def assertTossedCleanly(self, node, log, packets):
        errors = [line for line in log if line.startswith("!")]
        self.assertEqual(errors, [], "\n".join(log))
        for packet in packets:
            self.assertTrue(any("Tossing %s " % packet in line for line in log), "\n".join(log))
        self.assertEqual(node.leftovers(), [])  # tossed and removed; none renamed .bad
        self.assertEqual(node.messages("bad"), [])

    def assertLanded(self, messages, text, origin_address=NODE):
        """`messages` hold `text`, in order, each part followed by the tear and origin lines."""
        trailer = TRAILER % origin_address.encode()
        joined = b""
        for m in messages:
            self.assertTrue(m["text"].endswith(trailer), m["text"][-200:])
            joined += m["text"][:-len(trailer)]
        self.assertEqual(joined, text)

    def test_short_report_lands_whole_in_the_echo_area(self):
        node = self.node()
        packet = self.assertPosted(node, "--from", NODE, "--area", "STATS")
        self.assertTossedCleanly(node, node.toss(), [packet])
        messages = node.messages("stats")
        self.assertEqual(len(messages), 1)
        m = messages[0]
        self.assertLanded(messages, report())
        self.assertEqual(m["SENDERNAME"], [b"logsum-export"])
        self.assertEqual(m["RECEIVERNAME"], [b"All"])
        self.assertEqual(m["SUBJECT"], [b"Tosser statistics 2026-12-01 to 2026-12-07"])
        self.assertRegex(m["MSGID"][0].decode(), r"^2:200/108 [0-9a-f]{8}$")
        self.assertEqual(m["PID"], [b"logsum-export 1.0b"])
        self.assertEqual(m["FTSKLUDGE"], [b"TZUTC: 0000", b"CHRS: CP437 2"])
        self.assertEqual(m["SEENBY2D"], [b"200/108"])
        self.assertEqual(m["PATH2D"], [b"200/108"])
        self.assertEqual(node.messages("netmail"), [])

    def test_report_over_three_parts_lands_in_order(self):
        node = self.node()
        options = ("--reports", "snapd", "--address-order", "a", "--area-order", "a")
        packet = self.assertPosted(node, "--from", NODE, "--area", "STATS", "--part-size", "2500",
                                   *options)
        self.assertTossedCleanly(node, node.toss(), [packet])
        messages = node.messages("stats")
        self.assertGreaterEqual(len(messages), 3)
        self.assertLanded(messages, report(*options))
        count = len(messages)
        serials = [int(m["MSGID"][0].split()[1], 16) for m in messages]
        self.assertEqual(serials, list(range(serials[0], serials[0] + count)))
        for number, m in enumerate(messages, 1):
            self.assertEqual(m["SUBJECT"], [b"[%d/%d] Tosser statistics 2026-12-01 to 2026-12-07"
                                            % (number, count)])
            split = [k for k in m["FTSKLUDGE"] if k.startswith(b"SPLIT: ")]
            self.assertEqual(len(split), 1)
            self.assertTrue(split[0].endswith(b" %02d/%02d +++++++++++" % (number, count)),
                            split[0])
            self.assertLessEqual(len(m["text"]) - len(TRAILER % NODE.encode()), 2500)

    def test_two_postings_in_a_row_both_land(self):
        node = self.node()
        first = self.assertPosted(node, "--from", NODE, "--area", "STATS", "--reports", "s")
        self.assertTossedCleanly(node, node.toss(), [first])
        second = self.assertPosted(node, "--from", NODE, "--area", "STATS", "--reports", "s")
        log = node.toss()
        self.assertTossedCleanly(node, log, [second])
        messages = node.messages("stats")
        self.assertEqual(len(messages), 2, "\n".join(log))
        self.assertNotEqual(messages[0]["MSGID"], messages[1]["MSGID"])
        for m in messages:
            self.assertLanded([m], report("--reports", "s"))

    def test_netmail_to_a_point_lands_in_the_netmail_area(self):
        node = self.node()
        packet = self.assertPosted(node, "--from", NODE, "--netmail", NETMAIL_POINT)
        self.assertTossedCleanly(node, node.toss(), [packet])
        messages = node.messages("netmail")
        self.assertEqual(len(messages), 1)
        m = messages[0]
        self.assertLanded(messages, report())
        self.assertEqual(m["OADDRESS"], [NODE.encode()])
        self.assertEqual(m["DADDRESS"], [NETMAIL_POINT.encode()])
        self.assertEqual(m["RECEIVERNAME"], [b"Sysop"])
        self.assertEqual(node.messages("stats"), [])

    def test_packet_from_a_link_lands_only_with_its_password(self):
        node = self.node(link=True)
        cases = [("right", LINK_PASSWORD, True), ("wrong", "WRONG", False), ("none", None, False)]
        landed = 0
        for name, password, lands in cases:
            with self.subTest(name):
                options = ["--from", LINK, "--pkt-to", NODE, "--area", "STATS"]
                if password is not None:
                    options += ["--pkt-password", password]
                packet = self.assertPosted(node, *options)
                log = node.toss()
                if lands:
                    landed += 1
                    self.assertTossedCleanly(node, log, [packet])
                    # Read as the point it is, through the net in auxNet (FSC-0048).
                    self.assertTrue(any("from %s " % LINK in line for line in log), "\n".join(log))
                    self.assertLanded(node.messages("stats")[-1:], report(), LINK)
                else:
                    self.assertTrue(any("Wrong password" in line for line in log), "\n".join(log))
                    self.assertEqual(node.leftovers(), [packet + ".bad"])
                    os.remove(os.path.join(node.inbound, packet + ".bad"))
                self.assertEqual(len(node.messages("stats")), landed)
                self.assertEqual(node.messages("bad"), [])

    def test_fields_at_the_limits_land_and_longer_ones_are_refused_before_writing(self):
        node = self.node()
        name = "N" * 34 + "e"
        to = "T" * 34 + "o"
        subject = "S" * 70 + "t"
        packet = self.assertPosted(node, "--from", NODE, "--area", "STATS", "--from-name", name,
                                   "--to-name", to, "--subject", subject)
        self.assertTossedCleanly(node, node.toss(), [packet])
        m = node.messages("stats")[0]
        self.assertEqual(m["SENDERNAME"], [name.encode()])
        self.assertEqual(m["RECEIVERNAME"], [to.encode()])
        self.assertEqual(m["SUBJECT"], [subject.encode()])
        for option, value in (("--from-name", name + "x"), ("--to-name", to + "x"),
                              ("--subject", subject + "x")):
            with self.subTest(option):
                done = node.post("--from", NODE, "--area", "STATS", option, value)
                self.assertEqual(done.returncode, 2)
                self.assertIn(option.encode(), done.stderr)
                self.assertEqual(node.leftovers(), [])


def main():
    global EXPORT, CRASHMAIL, SAMPLE
    if len(sys.argv) != 4:
        sys.stderr.write("usage: tosser_test.py LOGSUM_EXPORT CRASHMAIL SAMPLE_LOG\n")
        return 2
    EXPORT, CRASHMAIL, SAMPLE = sys.argv[1:4]
    result = unittest.main(argv=sys.argv[:1], exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
