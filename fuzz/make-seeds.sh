#!/usr/bin/env bash
# Writes the small seed corpora of the fuzz targets into fuzz/corpus/<target>/.
# Needs python3 and libtiff's tools (libtiff-tools). The output is kept in the
# repository; run again only to change the seeds.
set -euo pipefail
cd "$(dirname "$0")"
out=corpus
rm -rf "$out"
mkdir -p "$out"/{tiff,sidecar,scannerconfig,dataini,naming,manualsplit}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# TIFF: small pages in every codec we read, one and several pages.
python3 - "$work" <<'PY'
import sys
w = sys.argv[1]
def pbm(name, width, height):
    rows = bytearray()
    for y in range(height):
        row = bytearray((width + 7) // 8)
        for x in range(width):
            if (x * 7 + y * 3) % 11 == 0:
                row[x // 8] |= 0x80 >> (x % 8)
        rows += row
    open(f"{w}/{name}.pbm", "wb").write(b"P4\n%d %d\n" % (width, height) + bytes(rows))
def pgm(name, width, height, colour=False):
    data = bytearray()
    for y in range(height):
        for x in range(width):
            v = (x * 13 + y * 7) % 256
            data += bytes([v, 255 - v, (v * 3) % 256]) if colour else bytes([v])
    magic = b"P6" if colour else b"P5"
    open(f"{w}/{name}.{'ppm' if colour else 'pgm'}", "wb").write(
        magic + b"\n%d %d\n255\n" % (width, height) + bytes(data))
pbm("bw", 24, 16)
pgm("gray", 12, 10)
pgm("rgb", 10, 8, colour=True)
PY
ppm2tiff -c none "$work/bw.pbm" "$out/tiff/bw-none.tif"
ppm2tiff -c g4 "$work/bw.pbm" "$out/tiff/bw-g4.tif"
ppm2tiff -c g3 "$work/bw.pbm" "$out/tiff/bw-g3.tif"
ppm2tiff -c packbits "$work/bw.pbm" "$out/tiff/bw-packbits.tif"
ppm2tiff -c lzw "$work/gray.pgm" "$out/tiff/gray-lzw.tif"
ppm2tiff -c jpeg "$work/gray.pgm" "$out/tiff/gray-jpeg.tif"
ppm2tiff -c zip "$work/rgb.ppm" "$out/tiff/rgb-zip.tif"
ppm2tiff -c jpeg "$work/rgb.ppm" "$out/tiff/rgb-jpeg.tif"
tiffcp "$out/tiff/bw-g4.tif" "$out/tiff/gray-lzw.tif" "$out/tiff/rgb-jpeg.tif" "$out/tiff/three-pages.tif"

# Sidecars: the written form, an old GBK one, odd but readable ones.
cat > "$out/sidecar/plain.xml" <<'XML'
<?xml version="1.0" encoding="utf-8"?>
<Document>
  <Page No="1" IsBlankPage="False" BarcodeValue="" RemarkValue="" />
  <Page No="2" IsBlankPage="True" BarcodeValue="" RemarkValue="空白页" />
  <Page No="3" IsBlankPage="False" BarcodeValue="X-123" RemarkValue="删除页" />
</Document>
XML
printf '<?xml version="1.0" encoding="gb2312"?>\r\n<Document><Page No="1" IsBlankPage="0" BarcodeValue="\xba\xcf\xcd\xac" RemarkValue="" /></Document>\r\n' \
    > "$out/sidecar/gbk.xml"
printf '<Document><Page No="2"/><Page IsBlankPage="1"/><Note/><Page No="x" BarcodeValue="&#x41;&amp;"/></Document>' \
    > "$out/sidecar/odd.xml"
cat > "$out/sidecar/text.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Document>
    <Page No="1" IsBlankPage="False" BarcodeValue="" RemarkValue="">
        <Text Lang="chi_sim+eng" Key="3f786850e387550fdab836ed7e6dc881de23001b" Width="2480" Height="3508">
<W Box="100,200,300,40" Line="0" Conf="91">发票号码</W>
<W Box="420,200,180,40" Line="0" Conf="88">No.&amp;&lt;1&gt;</W>
<W Box="2479,3507,1,1" Line="1" Conf="0">Total</W></Text>
    </Page>
    <Page No="2" IsBlankPage="False" BarcodeValue="" RemarkValue="">
        <Text Lang="eng" Key="" Width="10" Height="10"><W Box="9,9,2,2" Line="0" Conf="5">x</W></Text>
    </Page>
</Document>
XML

# ScannerConfig.xml: the shipped one and a small one with every profile part.
cp ../resources/ScannerConfig.xml "$out/scannerconfig/shipped.xml"
cat > "$out/scannerconfig/small.xml" <<'XML'
<?xml version="1.0" encoding="gb2312"?>
<Setting><Scanners><Scanner><ShowScanner>1</ShowScanner><Pixel>2</Pixel>
<Resolution>200.5</Resolution><Duplex>1</Duplex><AutoFeed>True</AutoFeed><PageSize>14</PageSize>
<LMargin>0.5</LMargin><TMargin>1e1</TMargin><WMargin>8</WMargin><HMargin>11.5</HMargin></Scanner></Scanners>
<P><ImageProcess><AutoRotate>90</AutoRotate><AutoDeskew>1</AutoDeskew><AutoClearBlack>1</AutoClearBlack>
<AutoClearBlack_BlackScale>0.3</AutoClearBlack_BlackScale><AutoCrop><Used>1</Used><Left>1</Left><Up>2</Up>
<Right>3</Right><Bottom>4</Bottom></AutoCrop><AutoMergePage><Used>1</Used><MergePage>2 pages</MergePage></AutoMergePage>
<AutoSplitPage><Used>1</Used><SplitNum>2</SplitNum><Direction>1</Direction></AutoSplitPage>
<AutoSplitDoc><Used>1</Used><DocSplitType>2</DocSplitType><PageNums>3</PageNums><BarcodeRename>True</BarcodeRename>
<RemoveBarcodePage>0</RemoveBarcodePage></AutoSplitDoc></ImageProcess></P></Setting>
XML

# data.ini: UTF-8 and GBK, quotes, duplicates, keys outside sections.
printf '[Export]\r\nSavePath="/home/u/out"\r\nType=tif\r\n\r\n[Scan]\r\nProfile = 黑白文档 \r\n' \
    > "$out/dataini/utf8.ini"
printf 'loose=1\n[export]\ntype = pdf\n[Export]\nSavePath=\xc4\xbf\xc2\xbc\n;comment\n[\n=x\n' \
    > "$out/dataini/gbk-odd.ini"

# Naming formats: the first line is the format, the rest document names.
printf '[合同][YYYY][MM][DD][####]\nD1\nD2\nD3\n' > "$out/naming/counter.txt"
printf 'x[hh][mm][ss][#][a]b[\nA\n' > "$out/naming/time.txt"
printf '[##########][]\n\n' > "$out/naming/odd.txt"

# Manual split items, one a line.
printf 'F(1,3)\nR(4,2)\n' > "$out/manualsplit/two.txt"
printf ' A ( 1 , 40 )\nB()\nC(0,41,-1,1.5)\nA(2)\n' > "$out/manualsplit/odd.txt"
printf '合同(1,2,3,4,5,6,7,8,9,10)\n' > "$out/manualsplit/chinese.txt"

find "$out" -type f | sort
