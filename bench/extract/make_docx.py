"""Keeps COUNT pages that have both a PDF and a text and writes each text as a DOCX file.

    make_docx.py OUT COUNT
"""
import os
import sys
import zipfile
from xml.sax.saxutils import escape

CONTENT_TYPES = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>'
    '<Override PartName="/word/document.xml" ContentType="application/'
    'vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
RELS = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
    'relationships/officeDocument" Target="word/document.xml"/></Relationships>')
W = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main'


def document(text):
    body = []
    for block in text.split('\n\n'):
        lines = [line for line in block.split('\n') if line.strip()]
        if not lines:
            continue
        runs = ''.join('<w:r><w:rPr><w:rFonts w:ascii="Calibri"/></w:rPr>'
                       '<w:t xml:space="preserve">%s</w:t></w:r>' % escape(line)
                       for line in lines)
        body.append('<w:p><w:pPr><w:pStyle w:val="Normal"/></w:pPr>%s</w:p>' % runs)
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<w:document xmlns:w="%s"><w:body>%s<w:sectPr/></w:body></w:document>'
            % (W, ''.join(body)))


def main():
    out, count = sys.argv[1], int(sys.argv[2])
    names = sorted(n[:-4] for n in os.listdir(os.path.join(out, 'text'))
                   if os.path.exists(os.path.join(out, 'pdf', n[:-4] + '.pdf')))
    keep = set(names[:count])
    for pdf in os.listdir(os.path.join(out, 'pdf')):
        if pdf[:-4] not in keep:
            os.remove(os.path.join(out, 'pdf', pdf))
    for name in sorted(keep):
        with open(os.path.join(out, 'text', name + '.txt'), encoding='utf-8', errors='replace') as f:
            text = f.read()
        path = os.path.join(out, 'docx', name + '.docx')
        with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
            z.writestr('[Content_Types].xml', CONTENT_TYPES)
            z.writestr('_rels/.rels', RELS)
            z.writestr('word/document.xml', document(text))
    print('corpus: %d PDF and %d DOCX files in %s' % (len(keep), len(keep), out))


if __name__ == '__main__':
    main()
