"""The DOCX peer: text of every DOCX file in a folder with zipfile and ElementTree's
iterparse, the way a small Python indexer would; prints the files per second of one thread.

    docx_peer.py FOLDER
"""
import os
import sys
import time
import zipfile
import xml.etree.ElementTree as ET

W_T = '{http://schemas.openxmlformats.org/wordprocessingml/2006/main}t'
W_P = '{http://schemas.openxmlformats.org/wordprocessingml/2006/main}p'


def text_of(path):
    out = []
    with zipfile.ZipFile(path) as z:
        with z.open('word/document.xml') as part:
            for _, element in ET.iterparse(part, events=('end',)):
                if element.tag == W_T:
                    out.append((element.text or '') + ' ')
                elif element.tag == W_P:
                    out.append('\n')
                    element.clear()
    return ''.join(out).strip()


def main():
    folder = sys.argv[1]
    files = sorted(os.path.join(folder, n) for n in os.listdir(folder) if n.endswith('.docx'))
    start = time.perf_counter()
    total = 0
    for path in files:
        total += len(text_of(path))
    seconds = time.perf_counter() - start
    print('%d %.6f %d' % (len(files), seconds, total))


if __name__ == '__main__':
    main()
