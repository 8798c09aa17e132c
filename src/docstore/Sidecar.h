#pragma once

#include "core/BatchContext.h"
#include "core/Result.h"
#include "docstore/Document.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

// The page-metadata sidecar (<name>.tif.db) beside each document image.
namespace ll::docstore {

// The document read from the sidecar of sDocumentID in the batch, or
// nothing when there is no sidecar. A sidecar that is not well-formed XML
// gives a document without pages (logged). Pages that cannot be built, or
// whose number repeats, are left out with their own log line.
std::optional<Document> GetDocumentForTifDB(const core::BatchContext& batch,
                                            const QString& sDocumentID);

// The first barcode value the document's page records hold, in page
// order; empty when none does or there is no sidecar.
QString FirstBarcodeValue(const core::BatchContext& batch, const QString& sDocumentID);

// Writes objDoc to its sidecar in the batch. False without writing when
// the document's image file does not exist. The file is replaced through a
// temporary file and a rename, and the previous sidecar is kept as
// "<sidecar>bak" while the new one is written, so a failed write leaves the
// previous sidecar in place.
bool SaveDocumentToTifDB(const core::BatchContext& batch, const Document& objDoc);

// Builds a document from sidecar bytes (UTF-8 with or without declaration;
// files of the old installation declared GB2312/GBK/GB18030 too). A page's
// recognised text that is out of shape is left out (logged); its page
// record stays. The root's ImageStamp is kept only when every Page element
// became a record.
Document ParseSidecar(const QByteArray& bytes, const QString& sDocumentID);

// The sidecar text of the document: UTF-8 with declaration, attributes in
// the order No, IsBlankPage, BarcodeValue, RemarkValue, then Fingerprint
// when the page's is known; the root carries the ImageStamp when known.
// Readers of the four attributes alone pass over both. A page's recognised
// text is a child element of its "Page", which readers of the attributes
// alone pass over:
//   <Text Lang="chi_sim+eng" Key="..." Width="2480" Height="3508">
//   <W Box="x,y,w,h" Line="0" Conf="91">word</W>...</Text>
// Control characters in a word are written as spaces. Should the text make
// the file larger than a reader accepts, it is left out (logged).
QByteArray SerializeSidecar(const Document& objDoc);

// The sidecar that belongs to an image file: in its folder, named by its base
// name with ".tif.db" (whatever the image's own suffix).
QString SidecarFileFor(const QString& imagePath);

// Reads a sidecar file: nothing when there is none or it cannot be read
// (logged); a file that is not well-formed XML gives a document without
// pages.
std::optional<Document> ReadSidecarFile(const QString& path, const QString& sDocumentID);

// Writes the records to the sidecar file through a temporary file and a
// rename, and removes a backup an older save may have left.
core::Result WriteSidecarFile(const QString& path, const Document& objDoc);

// The write step of SaveDocumentToTifDB, replaceable so the recovery path
// can be exercised.
using SidecarWriter = std::function<core::Result(const QString& path, const QByteArray& bytes)>;
bool SaveDocumentToTifDB(const core::BatchContext& batch, const Document& objDoc,
                         const SidecarWriter& writer);

} // namespace ll::docstore
