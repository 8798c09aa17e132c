#pragma once

#include "core/BatchContext.h"

#include <QDateTime>
#include <QString>

namespace ll::docstore {

// Generates document identifiers from the batch's counter. Stateless; one
// shared instance (SharedUtility) serves the process.
class Utility {
public:
    // "D" + MMddHHmmss of `now` + the batch's counter with at least three
    // digits, then counts up. Empty text once the 16-bit counter is used up
    // (the caller reports that as its own failure).
    QString CreateDocumentID(const core::BatchContext& batch,
                             const QDateTime& now = QDateTime::currentDateTime());

    // A generated identifier whose image file and sidecar do not exist in the
    // batch. The counter restarts with every run and the year is not part of
    // the identifier, so a plain CreateDocumentID can name a document that is
    // already there. Empty text when none is free.
    QString CreateUnusedDocumentID(const core::BatchContext& batch,
                                   const QDateTime& now = QDateTime::currentDateTime());
};

// The process-wide instance; kept for the whole run.
Utility& SharedUtility();

} // namespace ll::docstore
