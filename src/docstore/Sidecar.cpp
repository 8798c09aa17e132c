#include "docstore/Sidecar.h"

#include "core/AppGlobals.h"
#include "core/AtomicFile.h"
#include "core/FileUtil.h"
#include "core/Log.h"
#include "core/TextCodec.h"
#include "core/XmlDepth.h"

#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace ll::docstore {
namespace {

// Far beyond any real sidecar (32767 pages of short texts); larger files are
// not read into memory.
constexpr qint64 kMaxSidecarBytes = 64 * 1024 * 1024;

void LogRead(const QString& description) {
    core::WriteLog("DocumentHelper-GetDocumentForTifDB-" + description, core::AppTitle);
}

void LogWrite(const QString& description) {
    core::WriteLog("DocumentHelper-SaveDocumentToTifDB-" + description, core::AppTitle);
}

// The encoding named in the XML declaration, lower case; empty when none.
QString DeclaredEncoding(const QByteArray& bytes) {
    static const QRegularExpression declaration(
        QStringLiteral(R"(^\s*<\?xml[^>]*?encoding\s*=\s*["']([^"']+)["'])"));
    auto match = declaration.match(QString::fromLatin1(bytes.left(256)));
    return match.hasMatch() ? match.captured(1).toLower() : QString();
}

// Gives the reader its input, or says why the file is refused before any
// parsing.
core::Result PrepareXml(const QByteArray& bytes, QXmlStreamReader& xml) {
    const bool utf16 = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
    const QString encoding = DeclaredEncoding(bytes);
    if (!utf16 && (encoding.isEmpty() || encoding == u"utf-8" || encoding == u"utf8" ||
                   encoding == u"gb2312" || encoding == u"gbk" || encoding == u"gb18030")) {
        // Decoded here: the old installation wrote GBK, which the XML parser
        // does not know, and a file without declaration may be either. (Text
        // given as a QString is read whatever its declaration says.)
        const QString text = core::DecodeLocalText(bytes);
        if (const QString nesting = core::XmlNestingFault(text); !nesting.isEmpty())
            return core::Fail(core::FailKind::Corrupt, nesting);
        xml.addData(text);
    } else {
        if (const QString nesting = core::XmlNestingFault(bytes); !nesting.isEmpty())
            return core::Fail(core::FailKind::Corrupt, nesting);
        xml.addData(bytes);
    }
    return {};
}

// XML 1.0 cannot carry most control characters, not even as references; a
// barcode value holding one (GS1 group separators) would make the whole file
// unreadable. They are written as U+FFFD instead.
QString XmlSafe(const QString& text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const bool allowed =
            c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
            (c >= 0xE000 && c <= 0xFFFD) ||
            (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate());
        if (allowed && QChar::isHighSurrogate(c)) {
            if (out.isNull())
                out = text.left(i);
            out += text[i];
            out += text[++i];
            continue;
        }
        if (!allowed && out.isNull())
            out = text.left(i);
        if (!out.isNull())
            out += allowed ? text[i] : QChar(QChar::ReplacementCharacter);
    }
    return out.isNull() ? text : out;
}

core::Result WriteAtomically(const QString& path, const QByteArray& bytes) {
    return core::WriteFileAtomically(path, bytes);
}

// Limits of a page's recognised text as read back: far beyond a real page
// (an A0 sheet at 1200 dpi is under 60,000 pixels wide; a dense page holds
// a few thousand words), small enough that no sum overflows.
constexpr int kMaxTextImageSide = 1 << 20;
constexpr std::size_t kMaxWordsPerPage = 200000;
constexpr int kMaxLineNumber = 1 << 20;

// A word's text in the file. Line breaks, tabs and other control characters
// have no place in a word and cannot all be kept by XML (a carriage return
// would come back as a line feed): each, like a broken surrogate, is
// written as a space, which searching ignores anyway.
QString WordText(const QString& text) {
    QString out = XmlSafe(text);
    for (QChar& c : out)
        if (c.unicode() < 0x20 || c == QChar(QChar::ReplacementCharacter))
            c = u' ';
    return out;
}

// A decimal integer in [low, high] with nothing around it.
std::optional<int> BoundedInt(QStringView text, int low, int high) {
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    if (!ok || text.isEmpty() || !text.front().isDigit() || value < low || value > high)
        return std::nullopt;
    return int(value);
}

// "x,y,w,h" lying within a width x height image.
std::optional<QRect> ParseBox(QStringView text, int width, int height) {
    const QList<QStringView> parts = text.split(u',');
    if (parts.size() != 4)
        return std::nullopt;
    const std::optional<int> x = BoundedInt(parts[0], 0, width);
    const std::optional<int> y = BoundedInt(parts[1], 0, height);
    if (!x || !y)
        return std::nullopt;
    const std::optional<int> w = BoundedInt(parts[2], 0, width - *x);
    const std::optional<int> h = BoundedInt(parts[3], 0, height - *y);
    if (!w || !h)
        return std::nullopt;
    return QRect(*x, *y, *w, *h);
}

// The recognised text of the "Text" element the reader stands at, or null
// with the reason in `why` when any part of it is out of shape (the page
// record stays; the page is simply recognised again). Reads to the end of
// the element either way.
std::shared_ptr<const imaging::OcrPageText> ReadPageText(QXmlStreamReader& xml, QString* why) {
    const QXmlStreamAttributes attributes = xml.attributes();
    auto text = std::make_shared<imaging::OcrPageText>();
    const auto shape = [&]() -> bool {
        for (const char* name : {"Lang", "Key", "Width", "Height"}) {
            if (!attributes.hasAttribute(QLatin1String(name))) {
                *why = QStringLiteral("the attribute %1 is missing").arg(QLatin1String(name));
                return false;
            }
        }
        text->languages = attributes.value(QLatin1String("Lang")).toString();
        text->imageKey = attributes.value(QLatin1String("Key")).toString();
        const QStringView widthText = attributes.value(QLatin1String("Width"));
        const QStringView heightText = attributes.value(QLatin1String("Height"));
        const std::optional<int> width = BoundedInt(widthText, 1, kMaxTextImageSide);
        const std::optional<int> height = BoundedInt(heightText, 1, kMaxTextImageSide);
        if (!width || !height) {
            *why = QStringLiteral("the size %1 x %2 is not a page size")
                       .arg(widthText.toString(), heightText.toString());
            return false;
        }
        text->width = *width;
        text->height = *height;
        // Written only for a page read after a turn.
        if (attributes.hasAttribute(QLatin1String("Rotation"))) {
            const QStringView rotationText = attributes.value(QLatin1String("Rotation"));
            const std::optional<int> rotation = BoundedInt(rotationText, 0, 270);
            if (!rotation || *rotation % 90 != 0) {
                *why = QStringLiteral("the rotation %1 is not a quarter turn")
                           .arg(rotationText.toString());
                return false;
            }
            text->rotation = *rotation;
        }
        return true;
    };
    bool good = shape();
    int depth = 0;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            if (depth-- == 0)
                break;
        } else if (token == QXmlStreamReader::StartElement) {
            if (!good || depth != 0 || xml.name() != u"W") {
                ++depth;
                continue;
            }
            const QXmlStreamAttributes w = xml.attributes();
            const QStringView boxText = w.value(QLatin1String("Box"));
            const QStringView lineText = w.value(QLatin1String("Line"));
            const QStringView confText = w.value(QLatin1String("Conf"));
            const std::optional<QRect> box = ParseBox(boxText, text->width, text->height);
            const std::optional<int> line = BoundedInt(lineText, 0, kMaxLineNumber);
            const std::optional<int> conf = BoundedInt(confText, 0, 100);
            if (text->words.size() == kMaxWordsPerPage) {
                *why = QStringLiteral("more than %1 words").arg(kMaxWordsPerPage);
                good = false;
            } else if (!box || !line || !conf) {
                *why = QStringLiteral("word %1 has Box=\"%2\" Line=\"%3\" Conf=\"%4\"")
                           .arg(text->words.size() + 1)
                           .arg(boxText.toString(), lineText.toString(), confText.toString());
                good = false;
            }
            if (!good) {
                ++depth;
                continue;
            }
            // Reads to the end of the word.
            text->words.push_back(
                {xml.readElementText(QXmlStreamReader::IncludeChildElements), *box, *line, *conf});
        }
    }
    if (!good)
        return nullptr;
    text->words.shrink_to_fit();
    return text;
}

// Reads to the end of the "Page" element the reader stands at; its first
// "Text" child gives the page's text.
void ReadPageChildren(QXmlStreamReader& xml, const PagePtr& page, QString* textFault) {
    int depth = 0;
    bool textSeen = false;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            if (depth-- == 0)
                return;
        } else if (token == QXmlStreamReader::StartElement) {
            if (depth == 0 && !textSeen && xml.name() == u"Text") {
                textSeen = true;
                std::shared_ptr<const imaging::OcrPageText> text = ReadPageText(xml, textFault);
                if (page)
                    page->Text = std::move(text);
                continue;
            }
            ++depth;
        }
    }
}

void WritePageText(QXmlStreamWriter& xml, const imaging::OcrPageText& text) {
    xml.writeStartElement(QStringLiteral("Text"));
    xml.writeAttribute(QStringLiteral("Lang"), XmlSafe(text.languages));
    xml.writeAttribute(QStringLiteral("Key"), XmlSafe(text.imageKey));
    xml.writeAttribute(QStringLiteral("Width"), QString::number(text.width));
    xml.writeAttribute(QStringLiteral("Height"), QString::number(text.height));
    if (text.rotation != 0)
        xml.writeAttribute(QStringLiteral("Rotation"), QString::number(text.rotation));
    // One word a line without indentation: a dense page holds thousands.
    const int indent = xml.autoFormattingIndent();
    xml.setAutoFormattingIndent(0);
    for (const imaging::OcrWord& word : text.words) {
        xml.writeStartElement(QStringLiteral("W"));
        const QRect& b = word.box;
        xml.writeAttribute(
            QStringLiteral("Box"),
            QStringLiteral("%1,%2,%3,%4").arg(b.x()).arg(b.y()).arg(b.width()).arg(b.height()));
        xml.writeAttribute(QStringLiteral("Line"), QString::number(word.line));
        xml.writeAttribute(QStringLiteral("Conf"), QString::number(word.confidence));
        xml.writeCharacters(WordText(word.text));
        xml.writeEndElement();
    }
    xml.setAutoFormattingIndent(indent);
    xml.writeEndElement();
}

QByteArray Serialize(const Document& objDoc, bool withText) {
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("Document"));
    if (!objDoc.ImageStamp.isEmpty())
        xml.writeAttribute(QStringLiteral("ImageStamp"), XmlSafe(objDoc.ImageStamp));
    for (const PagePtr& page : objDoc.Pages()) {
        xml.writeStartElement(QStringLiteral("Page"));
        xml.writeAttribute(QStringLiteral("No"), XmlSafe(page->PageNo));
        xml.writeAttribute(QStringLiteral("IsBlankPage"), BoolText(page->IsBlankPage));
        xml.writeAttribute(QStringLiteral("BarcodeValue"), XmlSafe(page->BarcodeValue));
        xml.writeAttribute(QStringLiteral("RemarkValue"), XmlSafe(page->RemarkValue));
        if (!page->Fingerprint.isEmpty())
            xml.writeAttribute(QStringLiteral("Fingerprint"), XmlSafe(page->Fingerprint));
        if (withText && page->Text)
            WritePageText(xml, *page->Text);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

} // namespace

Document ParseSidecar(const QByteArray& bytes, const QString& sDocumentID) {
    Document doc;
    doc.DocumentID = sDocumentID;
    // Read as a stream: a document's recognised text runs to many thousand
    // words a page, which a DOM would hold several times over.
    QXmlStreamReader xml;
    if (const core::Result prepared = PrepareXml(bytes, xml); !prepared) {
        LogRead(sDocumentID + " is not well-formed: " + prepared.text());
        return doc;
    }
    struct Read {
        PagePtr page;
        QString textFault;
    };
    std::vector<Read> pages;
    PageHelper& helper = SharedPageHelper();
    bool rootIsDocument = false;
    bool leftOut = false;
    int depth = 0;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            --depth;
        } else if (token == QXmlStreamReader::StartElement) {
            if (depth == 0) {
                rootIsDocument = xml.name() == u"Document";
                if (rootIsDocument)
                    doc.ImageStamp = xml.attributes().value(QLatin1String("ImageStamp")).toString();
            }
            if (depth == 1 && rootIsDocument && xml.name() == u"Page") {
                // Page records are built only from the pages of a file that
                // reads to its end, as before any text was kept.
                Read read{helper.GetPageObject(xml.attributes()), {}};
                ReadPageChildren(xml, read.page, &read.textFault);
                leftOut = leftOut || !read.page;
                if (read.page)
                    pages.push_back(std::move(read));
                continue;
            }
            ++depth;
        }
    }
    if (xml.hasError()) {
        LogRead(sDocumentID + QStringLiteral(" is not well-formed: %1 (line %2, column %3)")
                                  .arg(xml.errorString())
                                  .arg(xml.lineNumber())
                                  .arg(xml.columnNumber()));
        doc.ImageStamp.clear();
        return doc;
    }
    for (Read& read : pages) {
        if (doc.PageCount() == Document::kMaxPages) {
            LogRead(sDocumentID + " holds more than 32767 pages; the rest is ignored");
            leftOut = true;
            break;
        }
        if (!read.page->Text && !read.textFault.isEmpty())
            LogRead(QStringLiteral("%1 page %2: the recognised text is ignored, %3")
                        .arg(sDocumentID, read.page->PageNo, read.textFault));
        leftOut = !doc.AddPage(std::move(read.page)) || leftOut;
    }
    // Records left out no longer stand at the positions the stamp vouches for.
    if (leftOut)
        doc.ImageStamp.clear();
    return doc;
}

QString SidecarFileFor(const QString& imagePath) {
    const qsizetype slash = imagePath.lastIndexOf(u'/');
    const QString folder = slash >= 0 ? imagePath.left(slash + 1) : QString();
    return folder + core::FileBaseName(imagePath).value_or(imagePath.mid(slash + 1)) +
           QStringLiteral(".tif.db");
}

std::optional<Document> ReadSidecarFile(const QString& path, const QString& sDocumentID) {
    if (!core::FileExist(path))
        return std::nullopt;
    if (!core::RegularFileExist(path)) {
        // A pipe would block the read for ever.
        LogRead(path + ": not a regular file");
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        LogRead(path + ": " + file.errorString());
        return std::nullopt;
    }
    if (file.size() > kMaxSidecarBytes) {
        LogRead(path + ": the file is too large for a sidecar");
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        LogRead(path + ": " + file.errorString());
        return std::nullopt;
    }
    return ParseSidecar(bytes, sDocumentID);
}

std::optional<Document> GetDocumentForTifDB(const core::BatchContext& batch,
                                            const QString& sDocumentID) {
    return ReadSidecarFile(batch.SidecarPath(sDocumentID), sDocumentID);
}

core::Result WriteSidecarFile(const QString& path, const Document& objDoc) {
    if (const core::Result written = core::WriteFileAtomically(path, SerializeSidecar(objDoc));
        !written) {
        LogWrite(path + ": " + written.text());
        return written.failure().Under(path);
    }
    core::FileDelete(path + "bak");
    return core::Result::Ok();
}

QByteArray SerializeSidecar(const Document& objDoc) {
    QByteArray bytes = Serialize(objDoc, true);
    if (bytes.size() > kMaxSidecarBytes) {
        // The text can be recognised again, the marks cannot: a sidecar no
        // reader accepts would lose them.
        LogWrite(objDoc.DocumentID +
                 ": the recognised text is left out, the sidecar would be too large");
        bytes = Serialize(objDoc, false);
    }
    return bytes;
}

QString FirstBarcodeValue(const core::BatchContext& batch, const QString& sDocumentID) {
    if (const std::optional<Document> document = GetDocumentForTifDB(batch, sDocumentID))
        for (const PagePtr& page : document->Pages())
            if (page && !page->BarcodeValue.isEmpty())
                return page->BarcodeValue;
    return {};
}

bool SaveDocumentToTifDB(const core::BatchContext& batch, const Document& objDoc) {
    return SaveDocumentToTifDB(batch, objDoc, WriteAtomically);
}

bool SaveDocumentToTifDB(const core::BatchContext& batch, const Document& objDoc,
                         const SidecarWriter& writer) {
    // A document whose files went away while it was on view gets no sidecar.
    if (!core::FileExist(batch.DocumentFilePath(&objDoc)))
        return false;

    const QByteArray bytes = SerializeSidecar(objDoc);
    const QString path = batch.DocumentSidecarPath(&objDoc);
    const QString backup = path + "bak";

    // The backup is a copy, not a move: the sidecar stays under its own name
    // throughout, and the backup only matters if the write goes wrong.
    const bool backedUp = core::FileExist(path) && core::DialogFileCopy(path, backup);

    const core::Result written = writer(path, bytes);
    if (written && core::FileExist(path)) {
        // Also a backup left by an earlier failed save: it is older than
        // what was just written.
        core::FileDelete(backup);
        return true;
    }
    // Put the previous sidecar back; should even that fail, the backup stays
    // so nothing is lost.
    QString error = written.text();
    if (backedUp && !core::FileMove(backup, path, false))
        error += " (the previous sidecar is kept as " + backup + ")";
    LogWrite(path + ": " +
             (error.isEmpty() ? QStringLiteral("the sidecar was not written") : error));
    return false;
}

} // namespace ll::docstore
