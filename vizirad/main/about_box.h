#pragma once
// The about box: the program's description, version and build date, read
// at run time from the program file itself. Start-up shows it as the splash
// while the other windows are made; the menu shows it on request. It hides
// when its OK button is clicked or the operator clicks elsewhere.
//
// A Linux program file has no version resource of its own, so the program
// carries one: a block of text in its read-only data that starts with a
// marker and holds "StringFileInfo\040904E4\<key>=<value>" entries, each
// ended by a NUL, the block ended by an empty entry. ReadVersionInfo finds
// it in the file as it lies on disk.
#include <QDialog>
#include <QString>

#include <optional>

class QLabel;
class QPushButton;

namespace vz {

struct VersionInfo {
    QString fileDescription;
    QString fileVersion;
};

// The marker that opens the version block in a program file.
QByteArray VersionBlockMarker();
// The version block of the program file; nothing when it has none or the
// file cannot be read.
std::optional<VersionInfo> ReadVersionInfo(const QString& programFile);

// Fills the three labels from the program file: description and version
// from its version block ("No version information found" in the version
// label when there is none, the description label kept), and the file's
// last-write time in the long date and long time formats.
void FillVersionLabels(const QString& programFile, QLabel& descLab, QLabel& verLab, QLabel& dtLab);

// The maker's web address shown in the box.
inline constexpr char kSiteAddress[] = "www.vizirad.example";

class TFAbout : public QDialog {
    Q_OBJECT
public:
    // programFile: the file the labels are read from (the running program
    // when empty).
    explicit TFAbout(const QString& programFile = {}, QWidget* parent = nullptr);
    ~TFAbout() override;

    void ShowAbout();

    QLabel& DescLab() const { return *descLab_; }
    QLabel& VerLab() const { return *verLab_; }
    QLabel& DtLab() const { return *dtLab_; }
    QLabel& SiteLab() const { return *siteLab_; }
    QPushButton& BOK() const { return *bOK_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    QLabel* ai1_ = nullptr;
    QLabel* descLab_ = nullptr;
    QLabel* verLab_ = nullptr;
    QLabel* dtLab_ = nullptr;
    QLabel* siteLab_ = nullptr;
    QPushButton* bOK_ = nullptr;
};

// The about form of the languages beyond the first two: the same box under
// a name of its own, so that the language file translates it apart.
class TFEAbout : public TFAbout {
    Q_OBJECT
public:
    explicit TFEAbout(const QString& programFile = {}, QWidget* parent = nullptr);
};

// The program's one about box, made (and translated) when it is gone; start-up
// shows it as the splash.
TFAbout& AboutBox();
// The menu's "О программе": with language index 0 or 1 the about box, with a
// higher one the about form `TFEAbout` (made on first use); shown.
TFAbout& ShowAboutBox();

} // namespace vz
