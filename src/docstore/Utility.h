#pragma once

#include <QDateTime>
#include <QString>

namespace ll::docstore {

// Generates document identifiers. Stateless apart from the process-wide
// counter; one shared instance (SharedUtility) serves the wizards.
class Utility {
public:
    // "D" + MMddHHmmss of `now` + DocumentIdCounter with at least three
    // digits, then counts up. Empty text once the 16-bit counter is used up
    // (the caller reports that as its own failure).
    QString CreateDocumentID(const QDateTime& now = QDateTime::currentDateTime());

    // A generated identifier whose image file and sidecar do not exist in the
    // open batch. The counter restarts with every run and the year is not
    // part of the identifier, so a plain CreateDocumentID can name a document
    // that is already there. Empty text when none is free.
    QString CreateUnusedDocumentID(const QDateTime& now = QDateTime::currentDateTime());
};

// The process-wide instance; kept for the whole run.
Utility& SharedUtility();

} // namespace ll::docstore
