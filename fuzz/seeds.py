#!/usr/bin/env python3
"""Writes the hand-made seed corpora below fuzz/corpus/<target>/.

The seeds are committed; run this again only to change them. Each seed is a file
named after what it shows. The archives include traversal names and damaged data on
purpose.
"""
import hashlib
import io
import os
import struct
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SEP = b"|||\n"  # section separator of launch_lists inputs (FuzzEntries.h)


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def md5(data):
    return hashlib.md5(data).hexdigest().encode()


def key_value():
    seeds = {
        "manifest": b"mainmini:3\nmainclient:abc\nlaunchmd5:0123456789abcdef0123456789abcdef\n"
                    b"filesize:1234\ncdn:http://127.0.0.1:8080/res/\n",
        "config": b"ResourceHost=http://h/\nVersionFileName=version.txt\nPath=tovr\n",
        "crlf": b"a:1\r\nb:2\r\nc=3\r\n",
        "lone_cr": b"a:1\rb:2\n\r\nlast:x\r",
        "bom": b"\xef\xbb\xbfmainmini:1\n",
        "utf16": "mainmini:1\r\n".encode("utf-16"),
        "no_newline": b"key:value:with:colons",
        "duplicates": b"a:1\na:2\na=3\n",
        "empty_parts": b":x\na:\n:\n=\n\n\n",
        "spaces": b"a : b\n a:b \n\ta:\tb\n",
        "numbers": b"mainmini:   -12abc\nfilesize:99999999999999999999\nx:+\ny:-2147483648\n"
                   b"z:2147483648\nw:\t\v\f 7\nv:-99999999999999999999\n",
        "high_bytes": bytes(range(256)) + b":" + bytes(range(255, -1, -1)),
        "nul": b"a\x00b:c\x00d\n",
        "pad_crlf_at_block_end": b"P\x01a:b\r\nc:d\n",
        "pad_line_over_block": b"P\x05long:line across the end of the block\nnext:1\n",
        "pad_cr_last_byte": b"P\x00\r\nkey:after\n",
    }
    for name, data in seeds.items():
        write("key_value", name, data)


def launcher_config():
    full = (b"Version=1.0\nAPPID=101\nExeName=stepora.exe\nLoginPage=http://h/login\n"
            b"ServerListPage=http://h/list\nPath=tovr\nResourceHost=http://h/res/\n"
            b"VersionFileName=version.txt\nWebRect=10, 20, 300, 200\nWithCloseOffset=5, 6\n"
            b"CloseRect=1,2,3,4\nMinimizeRect=7, 8\nShowClose=true\nShowMinimize=True\n"
            b"AllClient=1\n")
    seeds = {
        "full": full,
        "crlf": full.replace(b"\n", b"\r\n"),
        "bom": b"\xef\xbb\xbf" + full,
        "rect_space_before_comma": b"WebRect=10 , 20, 300, 200\n",
        "rect_wraps": b"WebRect=2147483647, -2147483648, 1, -1\nCloseRect=-5,-5,-5,-5\n",
        "rect_garbage": b"WebRect=,,,\nCloseRect=1,,2\nMinimizeRect=x\nWithCloseOffset=9\n",
        "rect_huge_numbers": b"WebRect=99999999999, -99999999999, 3, 4\n",
        "rect_signs": b"WebRect=+1, -2, +-3, 4\nWithCloseOffset=\t7,\n8\n",
        "flags": b"ShowClose=true \nShowMinimize=true\nAllClient=TRUE\n",
        "equals_in_value": b"VersionFileName=a=b=c\nResourceHost = http://h/\n",
        "duplicate": b"APPID=101\nAPPID=102\n",
        "utf16": full.decode().encode("utf-16"),
        "nul_in_rect": b"WebRect=1, 2\x00, 3, 4\n",
    }
    for name, data in seeds.items():
        write("launcher_config", name, data)


def launch_lists():
    a, b, c = b"content a", b"content b", b"content c"
    saved = b"a.txt:" + md5(a) + b"\nsub\\b.dll:" + md5(b) + b"\nC.dat:" + md5(c) + b"\n"
    changed = b"a.txt:" + md5(b"new a") + b"\nsub\\b.dll:" + md5(b) + b"\nC.dat:" + md5(c) + \
        b"\nnew\\deep\\d.bin:" + md5(b"d") + b"\n"
    fetched = md5(b"fetched file\n")
    seeds = {
        "same_lists_all_present": saved + SEP + saved + SEP + b"\x00\x01\x01\x01",
        "changed_entries": saved + SEP + changed + SEP + b"\x00\x01\x01\x01",
        "absent_and_folder": saved + SEP + saved + SEP + b"\x00\x00\x02\x01",
        "downloads_cut": saved + SEP + changed + SEP + b"\x01\x01\x01\x01",
        "downloads_missing": saved + SEP + changed + SEP + b"\x02\x01\x01\x01",
        "fetched_matches": b"" + SEP + b"x.txt:" + fetched + b"\ny\\z.txt:" +
        fetched.upper() + b"\n" + SEP + b"\x00",
        "traversal_published": saved + SEP + b"..\\evil.txt:" + fetched + b"\nsub\\..\\..\\e2:" +
        fetched + b"\n\\rooted.txt:" + fetched + b"\n/rooted2:" + fetched + b"\nD:\\drive.txt:" +
        fetched + b"\nsub/../../e3:" + fetched + b"\n..:" + fetched + b"\n" + SEP + b"\x00",
        "traversal_saved": b"..\\up.txt:" + fetched + b"\n\\abs.txt:" + fetched + b"\n" + SEP +
        b"" + SEP + b"\x00\x01\x01",
        "slashes_and_case": saved + SEP + b"A.TXT:" + md5(a) + b"\nsub/b.dll:" + md5(b) +
        b"\nsub\\B.DLL:" + md5(b) + b"\n" + SEP + b"\x00\x01\x01\x01",
        "odd_names": b"" + SEP + b"a b\\c d.txt:" + fetched + b"\nq?x=1:" + fetched +
        b"\nh#frag:" + fetched + b"\n%41.txt:" + fetched + b"\n.\\dot.txt:" + fetched +
        b"\nsub\\:" + fetched + b"\n\xe9t\xe9.txt:" + fetched + b"\n" + SEP + b"\x00",
        "empty_md5": saved + SEP + b"a.txt:\n" + SEP + b"\x00\x01",
        "crlf_lists": saved.replace(b"\n", b"\r\n") + SEP + changed.replace(b"\n", b"\r\n") +
        SEP + b"\x00\x01\x01\x01",
        "launch_list_itself": b"launchmd5.txt:" + fetched + b"\n" + SEP + b"launchmd5.txt:" +
        fetched + b"\n" + SEP + b"\x00",
    }
    for name, data in seeds.items():
        write("launch_lists", name, data)


def zip_bytes(entries, method=zipfile.ZIP_DEFLATED):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", method) as z:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
            info.compress_type = method
            z.writestr(info, data)
    return bytearray(buffer.getvalue())


def local_header_offsets(data):
    offsets = []
    i = data.find(b"PK\x03\x04")
    while i >= 0:
        offsets.append(i)
        i = data.find(b"PK\x03\x04", i + 4)
    return offsets


def unzip():
    plain = [("stepora.exe", b"game" * 100), ("stepora_Data/", b""),
             ("stepora_Data/Managed/Game.dll", b"dll" * 300), ("readme.txt", b"read me\n")]
    write("unzip", "plain", bytes(zip_bytes(plain)))
    write("unzip", "stored", bytes(zip_bytes(plain, zipfile.ZIP_STORED)))
    write("unzip", "no_folder_entries", bytes(zip_bytes([("a/b/c.txt", b"c")])))
    write("unzip", "backslash_names", bytes(zip_bytes([("a\\b\\c.txt", b"c"), ("d\\", b"")])))
    write("unzip", "traversal", bytes(zip_bytes([
        ("../evil.txt", b"evil"), ("..\\evil2.txt", b"evil"), ("a/../../evil3.txt", b"evil"),
        ("a\\..\\..\\evil4.txt", b"evil"), ("..", b"evil"), ("a/..", b"evil"),
        ("ok.txt", b"fine")])))
    write("unzip", "absolute", bytes(zip_bytes([
        ("/tmp/evil_abs.txt", b"evil"), ("\\evil_root.txt", b"evil"), ("C:\\evil.txt", b"evil"),
        ("C:evil_rel.txt", b"evil"), ("//server/share/evil", b"evil"), ("ok.txt", b"fine")])))
    write("unzip", "same_name_file_and_folder", bytes(zip_bytes([
        ("x", b"file"), ("x/", b""), ("x/y.txt", b"y"), ("Y/", b""), ("y/z.txt", b"z")])))
    write("unzip", "long_name", bytes(zip_bytes([("n" * 300, b"long"), ("d" * 120 + "/" +
                                                                      "e" * 200, b"deep")])))
    write("unzip", "duplicates", bytes(zip_bytes([("a.txt", b"one"), ("a.txt", b"two"),
                                                  ("A.TXT", b"three")])))
    write("unzip", "empty_archive", bytes(zip_bytes([])))
    write("unzip", "dot_names", bytes(zip_bytes([("./a.txt", b"a"), ("b/./c.txt", b"c"),
                                                 ("...", b"dots"), (". /x", b"x")])))

    damaged = zip_bytes(plain)
    write("unzip", "truncated_half", bytes(damaged[: len(damaged) // 2]))
    write("unzip", "truncated_no_directory", bytes(damaged[: damaged.find(b"PK\x01\x02")]))
    flipped = bytearray(damaged)
    offsets = local_header_offsets(flipped)
    data_start = offsets[2] + 30 + len("stepora_Data/Managed/Game.dll")
    flipped[data_start + 3] ^= 0xFF
    write("unzip", "flipped_data_byte", bytes(flipped))
    stored = zip_bytes(plain, zipfile.ZIP_STORED)
    crc = bytearray(stored)
    crc[crc.find(b"game") + 1] ^= 0x01
    write("unzip", "crc_mismatch", bytes(crc))
    method = bytearray(damaged)
    for start in local_header_offsets(method)[:1]:
        method[start + 8:start + 10] = struct.pack("<H", 99)
    central = method.find(b"PK\x01\x02")
    method[central + 10:central + 12] = struct.pack("<H", 99)
    write("unzip", "unknown_method", bytes(method))
    sizes = bytearray(stored)
    central = sizes.find(b"PK\x01\x02")
    sizes[central + 20:central + 28] = struct.pack("<II", 5, 5000000)
    write("unzip", "size_lies", bytes(sizes))
    count = bytearray(damaged)
    end = count.rfind(b"PK\x05\x06")
    count[end + 8:end + 12] = struct.pack("<HH", 60000, 60000)
    write("unzip", "entry_count_lies", bytes(count))
    write("unzip", "not_a_zip", b"this is not an archive\n" * 10)
    write("unzip", "only_end_record", b"PK\x05\x06" + b"\x00" * 18)


def http_answer():
    import gzip
    import zlib
    body = b"file content\n" * 20
    gz = gzip.compress(body)
    deflated = zlib.compress(body)
    chunked = b"".join(b"%x\r\n" % len(part) + part + b"\r\n" for part in (body[:100], body[100:])) + \
        b"0\r\n\r\n"
    seeds = {
        "ok_length": b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body) + body,
        "ok_chunked": b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked,
        "ok_until_close": b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body,
        "ok_http10": b"HTTP/1.0 200 OK\r\n\r\n" + body,
        "short_length": b"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + body,
        "chunked_cut": b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked[:150],
        "chunk_size_garbage": b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n",
        "gzip_ok": b"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: %d\r\n\r\n" %
        len(gz) + gz,
        "gzip_damaged": b"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: %d\r\n\r\n" %
        len(gz) + gz[:10] + bytes(len(gz) - 10),
        "deflate_ok": b"HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\nContent-Length: %d\r\n\r\n"
        % len(deflated) + deflated,
        "status_404": b"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found",
        "status_500": b"HTTP/1.1 500 Oops\r\nContent-Length: 4\r\n\r\noops",
        "no_content": b"HTTP/1.1 204 No Content\r\n\r\n",
        "continue_then_ok": b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
        "redirect_self": b"HTTP/1.1 302 Found\r\nLocation: /res/some%20file.bin\r\nContent-Length: 0\r\n\r\n",
        "redirect_file_scheme": b"HTTP/1.1 301 Moved\r\nLocation: file:///etc/passwd\r\n\r\n",
        "redirect_other_host": b"HTTP/1.1 307 Moved\r\nLocation: http://192.0.2.1/x\r\nContent-Length: 0\r\n\r\n",
        "two_lengths": b"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 5\r\n\r\nhello",
        "negative_length": b"HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nhello",
        "huge_header": b"HTTP/1.1 200 OK\r\nX-Big: " + b"a" * 120000 + b"\r\nContent-Length: 2\r\n\r\nok",
        "no_status_line": b"just some bytes, no status line\n",
        "empty": b"",
        "binary_garbage": bytes((i * 37 + 11) % 256 for i in range(600)),
    }
    for name, data in seeds.items():
        write("http_answer", name, data)


def casync_formats():
    """Mode byte 0: a blob index; 1: expected size (2 bytes) and a chunk file; 2: chunker."""
    def le64(*values):
        return b"".join(struct.pack("<Q", v) for v in values)

    def index(ends, sizes=(16384, 65536, 262144)):
        table = b"".join(le64(end) + hashlib.sha256(str(end).encode()).digest() for end in ends)
        return (le64(48, 0x96824d9c7b129ff9, 0x9000000000000000, *sizes) +
                le64(2**64 - 1, 0xe75b9e112f17417d) + table +
                le64(0, 0, 48, 16 + 40 * len(ends) + 40, 0x4b4f050e5549ecd1))

    seeds = {
        "index_three_chunks": b"\x00" + index([20000, 90000, 100001]),
        "index_empty": b"\x00" + index([]),
        "index_falling_ends": b"\x00" + index([90000, 20000]),
        "index_cut": b"\x00" + index([20000, 90000])[:-13],
        "index_sha512": b"\x00" + index([5]).replace(le64(0x9000000000000000),
                                                      le64(0xb000000000000000), 1),
        # zstd frames of "abc" (with and without the content size) and a damaged one.
        "chunk_abc": b"\x01\x03\x00" + bytes.fromhex("28b52ffd2003190000616263"),
        "chunk_html": b"\x01\x10\x00<html>404</html>",
        "chunk_cut": b"\x01\x03\x00" + bytes.fromhex("28b52ffd200319"),
        "chunker_text": b"\x02\x05" + b"the quick brown fox jumps over the lazy dog " * 40,
        "chunker_run": b"\x02\x3f" + b"\x00" * 3000,
        "chunker_mixed": b"\x02\x01" + bytes((i * 131 + 7) % 256 for i in range(2500)),
    }
    for name, data in seeds.items():
        write("casync_formats", name, data)


if __name__ == "__main__":
    key_value()
    launcher_config()
    launch_lists()
    unzip()
    http_answer()
    casync_formats()
