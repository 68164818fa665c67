#!/usr/bin/env python3
"""Writes the package fixtures of the shell tests as other zip tools write them.

cp936_names.CZB   names in the Chinese code page, general-purpose bit 11 clear (Windows tools)
utf8_names.CZB    the same entries with UTF-8 names and bit 11 set
infozip_names.CZB the same files zipped by Info-ZIP's zip in a UTF-8 locale: UTF-8 names with
                  bit 11 clear and no Unicode path field, "/" between folder and file, folder
                  entries of their own (needs the zip program)
unicode_path.CZB  code-page names with bit 11 clear, each with an Info-ZIP Unicode path field
                  (0x7075) holding the UTF-8 name, as Windows archivers write them
infozip_two_byte.CZB  Info-ZIP in a UTF-8 locale again, two attachments whose names hold one
                  two-byte character each ("·", "²"), bytes that are valid code-page text too
cp936_and_utf8_alike.CZB  one data XML named twice: once in code-page bytes, once flagged UTF-8
symlink_entry.CZB an attachment folder holding two symbolic-link entries and one file

Run once from this folder; the outputs are committed.
"""
import os
import shutil
import struct
import subprocess
import tempfile
import zipfile
import zlib

XML = ('<招标文件数据 文件类型="招标文件"><正文>\n'
       '    <数据项子目 数据项代码="CZ1">桥梁工程</数据项子目></正文></招标文件数据>').encode()
ENTRIES = [
    ("施工电子招标正文\\P1ZB.XML", XML),
    ("施工电子招标正文\\P1ZB.PDF", b"%PDF-1.4 tender pdf"),
    ("其他附件资料文件\\说明ZB.pdf", b"attachment one"),
    ("其他附件资料文件\\图纸目录.dwg", b"attachment two"),
]
FIXED_TIME = (2024, 3, 15, 10, 0, 0)


class Cp936Info(zipfile.ZipInfo):
    """Names in GBK bytes with the UTF-8 flag clear."""

    def _encodeFilenameFlags(self):
        return self.filename.encode("gbk"), self.flag_bits & ~0x800


class UnicodePathInfo(Cp936Info):
    """Code-page names carrying the UTF-8 name in a Unicode path extra field."""

    def __init__(self, name, date_time):
        super().__init__(name, date_time)
        native = name.encode("gbk")
        utf8 = name.encode("utf-8")
        self.extra = struct.pack("<HHBI", 0x7075, 5 + len(utf8), 1, zlib.crc32(native)) + utf8


def write_infozip(path, entries):
    """Lays the entries out as folders and files and zips them with Info-ZIP in a UTF-8 locale."""
    stamp = 1710496800  # 2024-03-15 10:00 UTC
    with tempfile.TemporaryDirectory() as root:
        for name, data in entries:
            file = os.path.join(root, *name.split("\\"))
            os.makedirs(os.path.dirname(file), exist_ok=True)
            with open(file, "wb") as f:
                f.write(data)
        for folder, _, files in os.walk(root):
            for item in files + [""]:
                os.utime(os.path.join(folder, item), (stamp, stamp))
        target = os.path.abspath(path)
        if os.path.exists(target):
            os.remove(target)
        env = dict(os.environ, LC_ALL="C.UTF-8", TZ="UTC")
        top = sorted({name.split("\\")[0] for name, _ in entries})
        subprocess.run([shutil.which("zip"), "-q", "-X", "-r", target] + top, cwd=root, env=env, check=True)


def write(path, entries, info_class=zipfile.ZipInfo, modes=None):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            info = info_class(name, FIXED_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3
            info.external_attr = (modes or {}).get(name, 0o100644) << 16
            z.writestr(info, data)


write("cp936_names.CZB", ENTRIES, Cp936Info)
write("utf8_names.CZB", ENTRIES)
write_infozip("infozip_names.CZB", ENTRIES)
write("unicode_path.CZB", ENTRIES, UnicodePathInfo)
write_infozip("infozip_two_byte.CZB",
              ENTRIES[:2] + [("其他附件资料文件\\说明·ZB.pdf", b"attachment one"),
                             ("其他附件资料文件\\面积m².txt", b"attachment two")])
with zipfile.ZipFile("cp936_and_utf8_alike.CZB", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr(Cp936Info(ENTRIES[0][0], FIXED_TIME), ENTRIES[0][1])
    z.writestr(zipfile.ZipInfo(ENTRIES[0][0], FIXED_TIME), ENTRIES[0][1].replace("桥梁".encode(), "隧道".encode()))
write("symlink_entry.CZB",
      [("施工电子招标正文\\P1ZB.PDF", b"%PDF-1.4 tender pdf"),
       ("其他附件资料文件\\link-to-passwd", b"/etc/passwd"),
       ("其他附件资料文件\\dirlink", b"/"),
       ("其他附件资料文件\\说明.doc", b"doc")],
      modes={"其他附件资料文件\\link-to-passwd": 0o120777, "其他附件资料文件\\dirlink": 0o120777})
