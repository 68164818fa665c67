#!/usr/bin/env python3
"""Writes the package fixtures of the shell tests as other zip tools write them.

cp936_names.CZB   names in the Chinese code page, general-purpose bit 11 clear (Windows tools)
utf8_names.CZB    the same entries with UTF-8 names and bit 11 set
symlink_entry.CZB an attachment folder holding two symbolic-link entries and one file

Run once from this folder; the outputs are committed.
"""
import zipfile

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
write("symlink_entry.CZB",
      [("施工电子招标正文\\P1ZB.PDF", b"%PDF-1.4 tender pdf"),
       ("其他附件资料文件\\link-to-passwd", b"/etc/passwd"),
       ("其他附件资料文件\\dirlink", b"/"),
       ("其他附件资料文件\\说明.doc", b"doc")],
      modes={"其他附件资料文件\\link-to-passwd": 0o120777, "其他附件资料文件\\dirlink": 0o120777})
