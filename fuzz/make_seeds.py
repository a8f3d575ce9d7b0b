#!/usr/bin/env python3
"""Writes the seed corpora fuzz/corpus/<target>/ (the formats: fuzz/README.md).

Each seed is one situation worth starting from: the line-cutting edge
cases, record files around 423 bytes, sessions that install, remove and
edit, with host files that hold the awkward cases, and with faults.
Run it again after changing it; it replaces the three directories.
"""
import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SEP = b"~~~\n"


def write_corpus(target, seeds):
    d = os.path.join(HERE, "corpus", target)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    for name, data in seeds.items():
        with open(os.path.join(d, name), "wb") as f:
            f.write(data)


def crlf(lines):
    return b"".join(l + b"\r\n" for l in lines)


def lf(lines):
    return b"".join(l + b"\n" for l in lines)


def numbered(prefix, first, last):
    return [prefix + str(i).encode() for i in range(first, last + 1)]


# --- the record --------------------------------------------------------------

def put_text(rec, off, size, text):
    n = min(len(text), size - 1)
    rec[off:off + n] = text[:n]
    rec[off + n] = 0


def creation_record(add_path=0, added=0, lord=b"C:\\LORD\\"):
    rec = bytearray(423)
    struct.pack_into("<hhhhhhhhi", rec, 0, 0, 0, 0, added, add_path, 2, 0, 4, 10000)
    put_text(rec, 20, 81, lord)
    put_text(rec, 288, 81, b"C:\\LORD\\VOVIVI\\")
    put_text(rec, 369, 30, b"Silver Ravens")
    return bytes(rec)


def pattern(n):
    return bytes((i * 7 + 3) & 0xFF for i in range(n))


LEGACY = crlf([b"0", b"", b"1", b"E:\\LORD\\", b"", b"", b"", b"E:\\TK\\", b"",
               b"", b"3", b"2", b"5", b"20000"])


# --- line table --------------------------------------------------------------

line_table = {
    "empty": b"",
    "unterminated_tail": b"A\r\nB\r\nZ",
    "terminated": b"A\r\nB\r\n",
    "no_cr": b"ABC",
    "empty_lines": b"A\r\n\r\nB\r\n",
    "nul_ends_text": b"AB\0C\r\nD\r\n",
    "bare_cr_skips_next_byte": b"A\rBZ\rD\r\n",
    "two_crs": b"A\r\rB\r\n",
    "cr_cr_at_end": b"AB\r\r",
    "text_after_double_cr": b"A\r\rBZ",
    "lf_only": b"A\nB\n",
    "cr_at_last_byte": b"A\r",
    "crlf_only": b"\r\n\r\n\r\n",
    "sixty_lines": crlf(numbered(b"", 1, 60)),
    "fifty_lines_then_tail": crlf(numbered(b"L", 1, 50)) + b"tail",
    "line_over_block_end": b"x" * 1022 + b"\r\nsecond line\r\n" + b"y" * 1000,
    "cr_at_byte_1023": b"x" * 1023 + b"\r\nafter\r\n",
    "ctrl_z_end": b"A\r\n\x1a",
    "two_ctrl_z": b"A\x1a\x1a",
    "lf_only_unterminated": b"A\nB",
    "cr_cr_lf": b"A\r\r\nB\r\n",
    "mixed_line_ends": b"A\r\nB\nC\r\n",
    "number_after_double_cr": b"5\r\r20000",
    "legacy_file": LEGACY,
    "cp437_bytes": crlf([bytes(range(0x80, 0xA0)), b"\xb0\xb1\xb2\xdb"]),
}

# --- record ------------------------------------------------------------------
# Mode byte: bit 0 legacy import, bit 1 lower-case names, bit 2 no record
# file. The legacy file and the record are split at "~~~\n".

record = {
    "empty_file": b"\x00",
    "missing_file": b"\x04",
    "one_byte": b"\x00" + b"\x07",
    "hundred_bytes": b"\x00" + pattern(100),
    "short_by_one": b"\x00" + pattern(422),
    "exact_record": b"\x00" + creation_record(add_path=1, added=1),
    "one_byte_tail": b"\x00" + pattern(424),
    "longer_500": b"\x00" + pattern(500),
    "longest_1000": b"\x00" + pattern(1000),
    "lower_case_name": b"\x02" + pattern(423),
    "lower_case_empty": b"\x02",
    "legacy_without_record": b"\x01" + LEGACY,
    "legacy_short_without_record": b"\x01" + b"1 and no line end",
    "legacy_over_empty_record": b"\x01" + LEGACY + SEP,
    "legacy_over_record": b"\x01" + LEGACY + SEP + pattern(423),
    "legacy_over_long_record": b"\x01" + LEGACY + SEP + pattern(600),
    "legacy_over_short_record": b"\x01" + LEGACY + SEP + pattern(30),
    "legacy_lower_case": b"\x03" + LEGACY + SEP + creation_record(),
    "legacy_numbers": b"\x01" + crlf([b" +7", b"", b"\t-1", b"D" * 90, b"", b"",
                                      b"", b"\x80\x81", b"", b"", b"2147483648",
                                      b"-70000", b"4294967297", b"12ab"]) + SEP,
    "legacy_unterminated": b"\x01" + b"1\r\n\r\n1\r\nC:\\X\\" + SEP + pattern(423),
    "legacy_bare_crs": b"\x01" + b"5\r9\r\r\n1\r4\r\nE\r\n" + SEP + pattern(423),
    "legacy_empty": b"\x01" + SEP + pattern(423),
    "legacy_lf_only": b"\x01" + LEGACY.replace(b"\r\n", b"\n") + SEP,
    "legacy_cr_cr_before_last": b"\x01" + LEGACY[:-9] + b"\r\r20000" + SEP,
    "legacy_past_1024": b"\x01" + b"x" * 1020 + b"\r\n1\r\n2\r\n3\r\n" + SEP,
}

# --- session -----------------------------------------------------------------
# Header: [files][fault 1][nth 1][fault 2][nth 2][space], then keys and the
# five files 3RDPARTY.DAT, BAR.TXT, LOGNOW.TXT, TKL-CFG.DAT, VOVIVI.CFG,
# each after "~~~\n".

LIST, CHAT, NEWS, REC, LEGACY_FILE = 1, 2, 4, 8, 16
LOWER, CHAT_LINK, LIST_LINK = 32, 64, 128
OPS = ["list", "open", "read", "write", "size", "truncate", "attributes",
       "sync", "close", "rename", "remove"]
ROLE_PATH = {"list": 1, "chat": 2, "news": 3, "record": 4, "legacy": 5,
             "record_temp": 6, "list_temp": 7, "chat_temp": 8}
DIRECTORY = {"chat": 12, "news": 13, "list": 14, "record": 15}
# The second fault only: the calls of a change, and who owns what.
CHANGE_OPS = {"lock": 12, "fstat": 13, "may_write": 14}
ROLES = ["list", "chat", "news", "record", "legacy"]
NO_FAULT = (0, 0)


def change_fault(op, nth=1, path=None):
    return (CHANGE_OPS[op] | (ROLE_PATH[path] << 4 if path else 0), nth - 1)


def ownership(hard_links=False, ordinary_user=False, foreign_links=False,
              locked=None):
    bits = (hard_links | ordinary_user << 1 | foreign_links << 2 |
            (8 | ROLES.index(locked) << 4 if locked else 0))
    return (15, bits)


def fault(op, nth=1, path=None):
    return (OPS.index(op) + 1 | (ROLE_PATH[path] << 4 if path else 0), nth - 1)


def session(keys, list_=None, chat=None, news=None, rec=None, legacy=None,
            flags=0, faults=(), directory=None, fifo=None, space=None):
    files = [list_, chat, news, rec, legacy]
    mask = flags
    for i, f in enumerate(files):
        if f is not None:
            mask |= 1 << i
    h = [mask, 0, 0, 0, 0, 0]
    for i, (kind, nth) in enumerate(faults):
        h[1 + 2 * i], h[2 + 2 * i] = kind, nth
    if directory:
        h[1] = DIRECTORY[directory]
    if fifo:  # a FIFO where the file is, in the same place of the header
        h[1], h[2] = DIRECTORY[fifo], 1
    if space is not None:
        h[5] = space // 4 + 1
    body = SEP.join([keys] + [f or b"" for f in files])
    return bytes(h) + body


OTHER = [b"OTHER.EXE *", b"Other"]
ENTRY = [b"C:\\LORD\\VOVIVI.EXE *", b"`2The `$Tamberlyn`2 Tavern"]
READY = creation_record(add_path=1)


def with_entry(lines, n):
    """`lines` with the Tavern's command line at line n, for U to name."""
    lines = list(lines)
    lines[n - 1] = ENTRY[0]
    return lines


INSTALLED = creation_record(add_path=1, added=1)
TALK18 = crlf(numbered(b"talk ", 1, 18))
NEWS = crlf([b"`2Yesterday's news"])

session_seeds = {
    "quit_first_start": session(b"q"),
    "quit_empty_record": session(b"q", rec=b""),
    "install_refused_without_directory": session(b"a q"),
    "set_directory_and_install": session(b"lc:\\lord\\\raq", list_=crlf(OTHER),
                                         chat=TALK18, news=NEWS, rec=b""),
    "install_over_ctrl_z": session(b"aq", list_=crlf(OTHER) + b"\x1a",
                                   chat=TALK18, news=NEWS + b"\x1a", rec=READY),
    "install_into_missing_files": session(b"aq", rec=READY),
    "install_remove_install": session(b"aa u3\raq", list_=crlf(OTHER),
                                      rec=READY),
    "already_listed_lower_case": session(b"a q", list_=crlf([b"A", b"d:\\games\\vovivi.exe", b"N"]),
                                         rec=READY),
    "already_added_flag": session(b"a q", list_=crlf(OTHER), rec=INSTALLED),
    "entry_look_alikes": session(b"aq", list_=crlf([b"NOTVOVIVI.EXE.BAK", b"RUN VOVIVI.EXE",
                                                    b"x\tVOVIVI.EXE"]), rec=READY),
    "long_conversation": session(b"aq", chat=crlf(numbered(b"L", 1, 30)), rec=READY),
    "short_conversation_with_tail": session(b"aq", chat=crlf(numbered(b"L", 1, 3)) + b"tail",
                                            rec=READY),
    "conversation_odd_bytes": session(b"aq", chat=b"a\rbc\r\r\n\0x\r\n\r\n" * 4 + b"\x1a",
                                      rec=READY),
    "host_directory_without_nul": session(b"a q", rec=READY[:20] + b"D" * 81 + READY[101:]),
    "long_host_directory": session(b"l" + b"d" * 80 + b"\raq", rec=READY),
    "remove_first_of_22": session(b"u 1\rq",
                                  list_=crlf(with_entry(numbered(b"L", 1, 20) + [b"", b"L22", b""], 1)),
                                  rec=INSTALLED),
    "remove_19_takes_20": session(b"u 19\rq", list_=crlf(with_entry(numbered(b"L", 1, 22), 19)),
                                  rec=INSTALLED),
    "remove_other_modules_line": session(b"u1\r u2\r u4\r q",
                                         list_=crlf([b"C:\\IGMS\\NOVOVIVI.EXE *", b"Sea Port"] + ENTRY),
                                         rec=INSTALLED),
    "remove_20_drops_empties": session(b"u20\rq", list_=crlf([b"a", b"", b"b", b""]),
                                       rec=INSTALLED),
    "remove_out_of_range": session(b"u0\ru21\ru-1\rux\ru\rq", list_=crlf(OTHER + ENTRY),
                                   rec=INSTALLED),
    "remove_edited_number": session(b"u3\b4\ru\x1834\r u 5x\r q",
                                    list_=crlf(with_entry(numbered(b"L", 1, 7), 4)), rec=INSTALLED),
    "remove_from_missing_list": session(b"u3\rq", rec=INSTALLED),
    "remove_unterminated_list": session(b"u1\rq", list_=ENTRY[0] + b"\r\nB\r\nC", rec=INSTALLED),
    "remove_20_of_21": session(b"u 20\rq", list_=crlf(with_entry(numbered(b"L", 1, 21), 20)),
                               rec=INSTALLED),
    "remove_21_of_21": session(b"u 21\rq", list_=crlf(with_entry(numbered(b"L", 1, 21), 21)),
                               rec=INSTALLED),
    "remove_101_of_105": session(b"u     1011\rq", list_=crlf(with_entry(numbered(b"L", 1, 105), 101)),
                                 rec=INSTALLED),
    "remove_lf_only_list": session(b"u3\rq", list_=lf(OTHER + ENTRY), rec=INSTALLED),
    "remove_ctrl_z_list": session(b"u3\rq", list_=crlf(OTHER + ENTRY) + b"\x1a",
                                  rec=INSTALLED),
    "install_lf_only_files": session(b"aq", list_=lf(OTHER), chat=lf(numbered(b"talk ", 1, 18)),
                                     news=b"news\n", rec=READY),
    "install_after_unterminated_lines": session(b"aq", list_=b"OTHER.EXE *\r\nOther",
                                                news=b"news\x1a", rec=READY),
    "already_listed_lf_only": session(b"a q", list_=lf(OTHER + ENTRY), rec=READY),
    "already_listed_blank_directory": session(
        b"a q", list_=crlf(OTHER + [b"C:\\MY LORD\\VOVIVI.EXE *", b"N"]), rec=READY),
    "conversation_ctrl_z": session(b"aq", chat=TALK18 + b"\x1a", rec=READY),
    "game_options_every_edit": session(
        b"gw7\ri-9\rf12345\rusecret pass\rh123456\rl12345678\r!5\rsabc\rd-4444\raqq"),
    "game_options_long_entries": session(b"gwxy\ru" + b"p" * 31 + b"\rf99999999\rqq",
                                         rec=pattern(423)),
    "game_options_overlong": session(b"gw123\ri12345\rf1234567\rh12345678\rl123456789\r"
                                     b"!1234567\rs1234567\rd1234567\rqq", rec=READY),
    "edit_both_directories": session(b"lc:\\games\\lord\\\rCd:\\x\\\rq"),
    "extended_keys": session(b"\0Q\0H\0Pg\0Qq\0Kq"),
    "break_at_menu": session(b"lz:\\\r\x03", rec=READY),
    "break_in_editor": session(b"gfab\x03", rec=READY),
    "break_at_pause_is_a_key": session(b"a\x03q"),
    "keys_end_in_editor": session(b"lab"),
    "keys_end_at_pause": session(b"a", rec=creation_record()),
    "record_with_tail": session(b"gf5\rqq", rec=pattern(423) + b"TAIL"),
    "record_short": session(b"lx:\\\rq", rec=pattern(50)),
    "legacy_import": session(b"aq", legacy=LEGACY, rec=pattern(423)),
    "legacy_import_no_record": session(b"q", legacy=LEGACY),
    "legacy_short_no_record": session(b"q", legacy=b"1 and no line end"),
    "edits_in_place": session(b"cABCD\b\b\rlxyz\x18w\rguabcdefg\b\b\b\rqq",
                              rec=READY),
    "control_bytes_listed": session(b"u\rq", list_=crlf([b"\x1b]0;x\x07", b"\x1b[2J\b"]),
                                    rec=READY),
    "lower_case_names": session(b"au3\rq", list_=crlf(OTHER), chat=TALK18, news=NEWS,
                                rec=READY, flags=LOWER),
    "links": session(b"au3\rq", list_=crlf(OTHER), chat=TALK18, rec=READY,
                     flags=CHAT_LINK | LIST_LINK),
    "dangling_links": session(b"aq", rec=READY, flags=CHAT_LINK | LIST_LINK),
    # Faults and trouble.
    "list_write_fails": session(b"a q", list_=crlf(OTHER), rec=READY,
                                faults=[fault("write", 1, "list")]),
    "list_write_and_rollback_fail": session(b"a q", list_=crlf(OTHER) + b"\x1a", rec=READY,
                                            faults=[fault("write", 1, "list"),
                                                    fault("write", 2, "list")]),
    "list_write_fails_over_ctrl_z": session(b"a q", list_=crlf(OTHER) + b"\x1a", rec=READY,
                                            faults=[fault("write", 1, "list")]),
    "list_out_of_space_over_ctrl_z": session(b"a q", list_=crlf(OTHER) + b"\x1a", rec=READY,
                                             space=8),
    "install_list_read_fails": session(b"a q", list_=crlf(OTHER + ENTRY), rec=READY,
                                       faults=[fault("read", 1, "list")]),
    "list_truncate_fails": session(b"a q", list_=crlf(OTHER), rec=READY,
                                   faults=[fault("write", 1, "list"),
                                           fault("truncate", 1, "list")]),
    "news_open_fails": session(b"a q", rec=READY, faults=[fault("open", 1, "news")]),
    "chat_rename_fails": session(b"a q", chat=TALK18, rec=READY,
                                 faults=[fault("rename", 1, "chat_temp")]),
    "chat_rename_and_cleanup_fail": session(b"a q", chat=TALK18, rec=READY,
                                            faults=[fault("rename", 1, "chat_temp"),
                                                    fault("remove", 1, "chat_temp")]),
    "chat_read_fails": session(b"a q", chat=TALK18, rec=READY,
                               faults=[fault("read", 1, "chat")]),
    "removal_out_of_space": session(b"u3\r q", list_=crlf(OTHER + ENTRY), rec=INSTALLED,
                                    space=3),
    "removal_read_fails": session(b"u q", list_=crlf(OTHER + ENTRY), rec=INSTALLED,
                                  faults=[fault("read", 1, "list")]),
    "record_unreadable_at_start": session(b" q", rec=pattern(423),
                                          faults=[fault("read", 1, "record")]),
    "record_save_fails": session(b"q", rec=pattern(423),
                                 faults=[fault("rename", 1, "record_temp")]),
    "record_sync_fails": session(b"q", rec=pattern(423), faults=[fault("sync", 1)]),
    "legacy_remove_fails": session(b" q", legacy=LEGACY, rec=pattern(423),
                                   faults=[fault("remove", 1, "legacy")]),
    "legacy_save_out_of_space": session(b" q", legacy=LEGACY, space=0),
    "legacy_record_unreadable": session(b" q", legacy=LEGACY, rec=pattern(423),
                                        faults=[fault("read", 1, "record")]),
    "list_dir_fails": session(b"aq", list_=crlf(OTHER), rec=READY,
                              faults=[fault("list", 3)]),
    "close_fails": session(b"a q", list_=crlf(OTHER), chat=TALK18, rec=READY,
                           faults=[fault("close", 2), fault("close", 5)]),
    "attributes_fail": session(b"a q", chat=TALK18, rec=READY,
                               faults=[fault("attributes", 1)]),
    "size_fails": session(b"a q", list_=crlf(OTHER), rec=READY,
                          faults=[fault("size", 1)]),
    "chat_is_a_directory": session(b"a q", list_=crlf(OTHER), rec=READY, directory="chat"),
    "news_is_a_directory": session(b"a q", rec=READY, directory="news"),
    "list_is_a_directory": session(b"a u q", rec=READY, directory="list"),
    "record_is_a_directory": session(b"  q", legacy=LEGACY, directory="record"),
    "little_space_install": session(b"a   q", list_=crlf(OTHER), chat=TALK18, news=NEWS,
                                    rec=READY, space=150),
    # Changes beside other programs and other users.
    "list_lock_fails": session(b"a q", list_=crlf(OTHER), rec=READY,
                               faults=[NO_FAULT, change_fault("lock", 1, "list")]),
    "chat_name_check_fails": session(b"a q", chat=TALK18, rec=READY,
                                     faults=[NO_FAULT, change_fault("fstat", 1, "chat")]),
    "record_read_only": session(b"lx:\\\rq", rec=READY,
                                faults=[NO_FAULT, change_fault("may_write", 1, "record")]),
    "list_in_use": session(b"a u3\r q", list_=crlf(OTHER + ENTRY), rec=READY,
                           faults=[NO_FAULT, ownership(locked="list")]),
    "record_in_use": session(b"gf5\rqq", rec=READY,
                             faults=[NO_FAULT, ownership(locked="record")]),
    "hard_links": session(b"aa u3\raq", list_=crlf(OTHER), chat=TALK18, news=NEWS,
                          rec=READY, faults=[NO_FAULT, ownership(hard_links=True)]),
    "ordinary_user": session(b"au3\rgf5\rqq", list_=crlf(OTHER), chat=TALK18, rec=READY,
                             faults=[NO_FAULT, ownership(ordinary_user=True)]),
    "foreign_links": session(b"a u3\r q", list_=crlf(OTHER + ENTRY), chat=TALK18,
                             rec=READY, flags=CHAT_LINK | LIST_LINK,
                             faults=[NO_FAULT, ownership(foreign_links=True)]),
    "foreign_hard_links": session(b"a u3\r q", list_=crlf(OTHER + ENTRY), chat=TALK18,
                                  news=NEWS, rec=READY,
                                  faults=[NO_FAULT, ownership(hard_links=True,
                                                              foreign_links=True)]),
    "chat_is_a_fifo": session(b"a q", list_=crlf(OTHER), rec=READY, fifo="chat"),
    "record_is_a_fifo": session(b"  q", legacy=LEGACY, fifo="record"),
    "list_is_a_fifo": session(b"a u q", rec=READY, fifo="list"),
}

if __name__ == "__main__":
    write_corpus("line_table", line_table)
    write_corpus("record", record)
    write_corpus("session", session_seeds)
