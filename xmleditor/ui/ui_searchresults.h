#pragma once
// The list of files that find in files found, with the request above it.
#include "xmleditor/ui/ui_dialogs.h"

#include <QDateTime>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMdiSubWindow;
class QMenu;
class QPushButton;
class QStatusBar;
class QTreeWidget;

namespace vz::qxed {

class TSearchResultsForm : public QWidget {
    Q_OBJECT
public:
    explicit TSearchResultsForm(QWidget* parent = nullptr);

    QTreeWidget* ResultList() const { return mList; }
    // A name blank after trimming adds no row. The date shows in the
    // system's short date form.
    void AddResult(const QString& file, qint64 size, int encoding, const QDateTime& time);
    void ClearResults();
    // The request in the fields above the list.
    void ShowRequest(const FindRequest& request);
    void ShowSearchText(const QString& text);    // up to its first line break
    void ShowPattern(const QString& text);
    void ShowFolder(const QString& text);
    void ShowSubfolders(bool on);
    void ShowEncoding(int code);
    void ShowCaseSensitive(bool on);
    // The status bar's text: the folder being searched.
    void ShowStatus(const QString& text);
    QString StatusText() const;
    // The status bar is hidden while the window is maximized.
    void SetStatusBarShown(bool on);
    bool StatusBarShown() const;
    void SearchStarted();
    void SearchFinished();
    void OpenSelected();
    // Opens the focused row's folder in the system's file browser.
    void GoToFolder();
    QMenu* ContextMenu() const { return mMenu; }
    // Puts "Next" and "Previous" into the system menu of the window that
    // holds this one in the frame's document area; they ask the frame to
    // move on to the document after or before this window.
    void AddWindowCommands(QMdiSubWindow* holder);
    bool StopEnabled() const;

    // The fields, for the curious.
    QLineEdit* SearchField() const { return mSearch; }
    QLineEdit* PatternField() const { return mPattern; }
    QLineEdit* FolderField() const { return mFolder; }
    QLabel* SubfoldersLabel() const { return mSubfolders; }
    QLabel* FileTypeLabel() const { return mFileType; }
    QCheckBox* CaseField() const { return mCase; }

    // Opens a folder; the system's file browser by default.
    std::function<bool(const QString& folder)> OpenFolder;

signals:
    void OpenRequested(const QString& file);
    void StopRequested();
    // The user closes the window.
    void Closing();
    // The window's next and previous window commands.
    void NextWindowRequested();
    void PreviousWindowRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTreeWidget* mList = nullptr;
    QLineEdit* mSearch = nullptr;
    QLineEdit* mPattern = nullptr;
    QLineEdit* mFolder = nullptr;
    QLabel* mSubfolders = nullptr;
    QLabel* mFileType = nullptr;
    QCheckBox* mCase = nullptr;
    QPushButton* mStop = nullptr;
    QPushButton* mOpen = nullptr;
    QStatusBar* mStatus = nullptr;
    QMenu* mMenu = nullptr;
    int mEncoding = 0;
};

// The size column: bytes below 1024, else whole KB rounded half to even.
QString SizeText(qint64 size);

// "Ansi", "Utf-8 without BOM", "Utf-8", "Unicode", "Unicode big endian".
QString EncodingDisplayName(int code);

} // namespace vz::qxed
