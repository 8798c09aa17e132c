#pragma once

#include <QObject>
#include <QString>

class QLineEdit;

namespace ll::gui {

// Drops keystrokes of characters that may not appear in names and explains
// why in an information box (see BlockNameCharacter). Installed on a name
// field, owned by it.
class NameFieldFilter : public QObject {
    Q_OBJECT
public:
    static void Install(QLineEdit* field, const QString& prompt);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    NameFieldFilter(QObject* parent, const QString& prompt);
    QString prompt_;
};

} // namespace ll::gui
