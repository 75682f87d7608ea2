#pragma once
// The frame's small modal windows: the new-file type picker, the go-to
// window, the modified-files window, the find and replace window, the
// options and the about box.
#include "xmleditor/ui/edsettings.h"

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QSpinBox;
class QTabBar;
class QTreeWidget;
class QPushButton;

namespace vz::qxed {

class TDefinedExtensionList;

// The label of a file type in the picker: the description, or the
// capitalised extension and " File"; " (*.ext)" appended unless the label
// already names ".ext".
QString FileTypeLabel(const QString& extension, const QString& description);
// Lower case with a capital first Latin letter.
QString CapitalizeFirst(const QString& text);

class TNewAsForm : public QDialog {
    Q_OBJECT
public:
    explicit TNewAsForm(QWidget* parent = nullptr);
    // The selected row, -1 when none.
    int ChosenIndex() const;
    QTreeWidget* List() const { return mList; }

private:
    QTreeWidget* mList = nullptr;
};

class TGotoForm : public QDialog {
    Q_OBJECT
public:
    explicit TGotoForm(QWidget* parent = nullptr);
    void SetPosition(int line, int column);
    int Line() const;      // from 1
    int Column() const;    // from 0

private:
    QSpinBox* mLine = nullptr;
    QSpinBox* mColumn = nullptr;
};

class TModifiedFilesForm : public QDialog {
    Q_OBJECT
public:
    explicit TModifiedFilesForm(const QStringList& names, QWidget* parent = nullptr);
    QStringList CheckedNames() const;
    QListWidget* List() const { return mList; }

private:
    QListWidget* mList = nullptr;
};

// What the find window asks for.
struct FindRequest {
    int mode = 0;              // 0 find, 1 replace, 2 find in files
    QString findText;
    QString replaceText;
    bool forward = true;       // "All" and "Down"
    bool wholeText = true;     // "All"
    bool caseSensitive = false;
    bool wholeWords = false;
    bool prompt = true;
    QString pattern = QStringLiteral("*.xml; *.xsl; *.qx*");
    QString folder;
    bool subfolders = true;
};

class TFindReplaceForm : public QDialog {
    Q_OBJECT
public:
    explicit TFindReplaceForm(QWidget* parent = nullptr);
    void SetMode(int mode);
    void SetRequest(const FindRequest& r);
    FindRequest Request() const;

private:
    void TabChanged(int index);
    void UpdateOk();

    QTabBar* mTabs = nullptr;
    QLineEdit* mFind = nullptr;
    QLineEdit* mReplace = nullptr;
    QLabel* mReplaceLabel = nullptr;
    QComboBox* mDirection = nullptr;
    QCheckBox* mCase = nullptr;
    QCheckBox* mWhole = nullptr;
    QCheckBox* mPrompt = nullptr;
    QWidget* mFindPage = nullptr;
    QWidget* mFilesPage = nullptr;
    QCheckBox* mFileCase = nullptr;
    QLineEdit* mPattern = nullptr;
    QLineEdit* mFolder = nullptr;
    QCheckBox* mSubdirs = nullptr;
    QPushButton* mOk = nullptr;
};

class TOptionsForm : public QDialog {
    Q_OBJECT
public:
    // settingsFile: where OK writes a changed type list.
    TOptionsForm(const EditorSettings& settings, const QString& settingsFile, QWidget* parent = nullptr);
    EditorSettings Result() const;
    bool TypesChanged() const { return mTypesChanged; }

    // The "XML Types" page: rows of extension, description, encoding
    // ("None" or a name of the encoding table) and the locked mark.
    QTreeWidget* TypesList() const { return mTypes; }
    // Each shows an information box and changes nothing on a bad or
    // duplicate extension; false then.
    bool AddType(const QString& extension, const QString& description, const QString& encoding);
    bool OverwriteType(const QString& extension, const QString& description, const QString& encoding);
    bool DeleteType();

    void accept() override;

private:
    int FindTypeRow(const QString& extension) const;

    EditorSettings mSettings;
    QString mSettingsFile;
    QTreeWidget* mTypes = nullptr;
    QLineEdit* mExtEdit = nullptr;
    QLineEdit* mDescEdit = nullptr;
    QComboBox* mEncodingBox = nullptr;
    bool mTypesChanged = false;
    QComboBox* mFont = nullptr;
    QComboBox* mSize = nullptr;
    QSpinBox* mBlockIndent = nullptr;
    QSpinBox* mTabStops = nullptr;
    QCheckBox* mInform = nullptr;
    QCheckBox* mBits[15] = {};
};

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* parent = nullptr);
};

} // namespace vz::qxed
