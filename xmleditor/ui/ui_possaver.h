#pragma once
// Remembers a window's position, size and state between runs in a section
// of the positions file (the ".pos" sibling of the settings file).
#include <QObject>
#include <QString>

#include <functional>

class QWidget;

namespace vz::qxed {

// The positions file every window uses; the frame sets it at start.
void SetPositionsFile(const QString& fileName);
QString PositionsFile();

class TEPosSaver : public QObject {
    Q_OBJECT
public:
    // Loads the position at once (unless OnSectionNotFound is wanted: then
    // call LoadPosition after setting it) and saves it when the form hides.
    TEPosSaver(QWidget* form, const QString& section, bool loadNow = true);

    bool Active = true;
    QString IniName;
    QString IniSection;
    // Runs instead of applying anything when the file has no such section.
    std::function<void()> OnSectionNotFound;

    void LoadPosition();
    void SavePosition();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* mForm;
    bool mPendingMaximize = false;
};

} // namespace vz::qxed
