#pragma once
// Remembers a window's position, size and state between runs in a section
// of the positions file (the ".pos" sibling of the settings file). A form
// held by a dock widget is docked while the dock widget is not floating; its
// undocked size is the size the dock widget has while it floats.
#include <QObject>
#include <QString>

#include <functional>

class QDockWidget;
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

    // Docked, and the size the form takes when it floats (-1: not known).
    bool Docked = false;
    int UndockedWidth = -1;
    int UndockedHeight = -1;

    void LoadPosition();
    // Reads "Docked" and the undocked size back; a form saved docked takes
    // that size when it floats again. Runs at the form's first showing.
    void LoadDockState();
    void SavePosition();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QDockWidget* DockOf() const;
    bool IsDocked() const;
    void ApplyUndockedSize();

    QWidget* mForm;
    bool mPendingMaximize = false;
    bool mShownOnce = false;
    QDockWidget* mWatchedDock = nullptr;
    bool mFloatingSettled = false;
};

} // namespace vz::qxed
