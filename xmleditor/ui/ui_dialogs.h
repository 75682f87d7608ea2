#pragma once
// The frame's small modal windows: the new-file type picker, the go-to
// window, the modified-files window, the find and replace window, the
// options and the about box.
#include "xmleditor/ui/edsettings.h"

#include <QColor>
#include <QDialog>
#include <QStringList>

#include <functional>

class QCheckBox;
class QColor;
class QComboBox;
class QStackedWidget;
class QTreeWidgetItem;
class QsciScintilla;
class QLabel;
class QLineEdit;
class QListWidget;
class QSpinBox;
class QTabBar;
class QTreeWidget;
class QPushButton;
class QToolButton;

namespace vz::qxed {

class TDefinedExtensionList;
class TXmlHighlighter;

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
    bool prompt = false;
    int fileEncoding = 0;      // the file type of find in files (encoding code)
    QString pattern;           // empty: the window keeps its own
    QString folder;
    bool subfolders = false;
};

class TFindReplaceForm : public QDialog {
    Q_OBJECT
public:
    explicit TFindReplaceForm(QWidget* parent = nullptr);
    void SetMode(int mode);
    void SetRequest(const FindRequest& r);
    // The text up to its first line break.
    void SetFindText(const QString& text);
    FindRequest Request() const;
    QTabBar* Tabs() const { return mTabs; }
    QToolButton* BrowseButton() const { return mBrowse; }
    // Picks a folder; the folder browser by default.
    std::function<QString(const QString& start)> PickFolder;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void TabChanged(int index);
    void UpdateOk();
    void StepTab(int step);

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
    QComboBox* mFileType = nullptr;
    QToolButton* mBrowse = nullptr;
    QPushButton* mOk = nullptr;
};

// Colours of the settings are kept as BGR numbers.
QColor BgrColor(int bgr);
int ToBgr(const QColor& color);
// The settings' font, colours and styles on an editor and its XML
// highlighter (the gutter colours included).
void ApplyHighlightSettings(QsciScintilla* editor, TXmlHighlighter* lexer, const EditorSettings& settings);

class TOptionsForm : public QDialog {
    Q_OBJECT
public:
    // settingsFile: where OK writes a changed type list, and where the extra
    // extensions are kept.
    TOptionsForm(const EditorSettings& settings, const QString& settingsFile, QWidget* parent = nullptr);
    ~TOptionsForm() override;
    EditorSettings Result() const;
    bool TypesChanged() const { return mTypesChanged; }

    // The page tree: "General", "Colors and Fonts", "File associations",
    // "XML Types".
    QTreeWidget* PageTree() const { return mPageTree; }
    int CurrentPage() const;
    QString CaptionText() const;

    // The "Colors and Fonts" page.
    QListWidget* ElementList() const { return mElements; }
    int SelectedElement() const { return mSelected; }
    void SelectElement(int entry);
    QsciScintilla* Sample() const { return mSample; }
    // A click in the sample at that line (from 0) and index.
    void ClickSample(int line, int index);
    // The colour pickers' "More ..." buttons and the four style boxes.
    QPushButton* ForegroundMore() const { return mFgMore; }
    QPushButton* BackgroundMore() const { return mBgMore; }
    QCheckBox* StyleBox(int i) const { return mStyleBoxes[i]; }
    QColor PickedForeground() const { return mFgColor; }
    QColor PickedBackground() const { return mBgColor; }

    // The "General" page's check boxes by bit.
    QCheckBox* OptionBox(int bit) const { return mBits[bit]; }

    // The "XML Types" page: rows of extension, description, encoding (the
    // text shows the encoding's description, the name is kept under
    // Qt::UserRole: "None" or a name of the encoding table) and the locked
    // mark.
    QTreeWidget* TypesList() const { return mTypes; }
    QComboBox* EncodingBox() const { return mEncodingBox; }
    // Each shows an information box and changes nothing on a bad or
    // duplicate extension; false then. encoding is a name or "None".
    bool AddType(const QString& extension, const QString& description, const QString& encoding);
    bool OverwriteType(const QString& extension, const QString& description, const QString& encoding);
    bool DeleteType();
    // Moves the selected row: -1 up, +1 down, -2 to the first, +2 to the last.
    bool MoveType(int how);
    enum TypeButton { tbDelete, tbAdd, tbOverwrite, tbUp, tbDown, tbCount };
    QPushButton* TypeButtonAt(int which) const { return mTypeButtons[which]; }
    QLineEdit* ExtensionEdit() const { return mExtEdit; }
    // The encoding the box stands for: "None" or a name of the table.
    QString EncodingFromBox() const;
    QStringList ExtraExtensions() const { return mExtraExtensions; }

    // The "File associations" page: one row per extension with its type's
    // description and open command (hidden: "CanDelete", empty for a row the
    // user may remove); checked while the row is registered to this program.
    QTreeWidget* AssociationList() const { return mAssoc; }
    enum AssociationButton { abRegisterAll, abUnregisterAll, abRegisterNew, abRemove, abCount };
    QPushButton* AssociationButtonAt(int which) const { return mAssocButtons[which]; }
    QLineEdit* NewExtensionEdit() const { return mNewExtEdit; }
    bool AssociationsChanged() const { return mAssociationsChanged; }
    QStringList RemovedExtensions() const { return mRemovedExtensions; }
    // The rows' descriptions, commands, icons and checks from the desktop.
    void FillAssociations();
    // The program's own open command, which a row registered to it shows.
    QString OwnCommand() const;
    // An information box on a bad extension; false then, and for one the
    // list already has.
    bool RegisterNewExtension(const QString& extension);
    bool RemoveRegisteredExtension();

    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    int FindTypeRow(const QString& extension) const;
    void SetTypeRow(QTreeWidgetItem* item, const QString& extension, const QString& description,
                    const QString& encoding);
    void UpdateTypeButtons();
    void UpdateAssociationButtons();
    int FindAssociationRow(const QString& extension) const;
    QTreeWidgetItem* AddAssociationRow(const QString& extension, const QString& canDelete);
    void SetAllChecks(bool on);
    void ApplyAssociations();
    void ShowPage(int page);
    HighlightElement* SelectedStyle();
    void LoadElementControls();
    void PickColor(bool foreground);
    void SetForeground(const QColor& color);
    void SetBackground(const QColor& color);
    void SetStyleBit(int i, bool on);
    void RestyleSample();
    void ShowSwatch(QLabel* swatch, const QColor& color);

    EditorSettings mSettings;
    QString mSettingsFile;
    QStringList mExtraExtensions;
    QTreeWidget* mPageTree = nullptr;
    QLabel* mCaption = nullptr;
    QStackedWidget* mPages = nullptr;
    QTreeWidget* mTypes = nullptr;
    QLineEdit* mExtEdit = nullptr;
    QLineEdit* mDescEdit = nullptr;
    QComboBox* mEncodingBox = nullptr;
    QPushButton* mTypeButtons[tbCount] = {};
    bool mTypesChanged = false;
    QTreeWidget* mAssoc = nullptr;
    QPushButton* mAssocButtons[abCount] = {};
    QLineEdit* mNewExtEdit = nullptr;
    bool mAssociationsChanged = false;
    bool mFillingAssociations = false;
    QStringList mRemovedExtensions;
    QComboBox* mFont = nullptr;
    QComboBox* mSize = nullptr;
    QSpinBox* mBlockIndent = nullptr;
    QSpinBox* mTabStops = nullptr;
    QCheckBox* mInform = nullptr;
    QCheckBox* mBits[15] = {};
    QListWidget* mElements = nullptr;
    int mSelected = 0;
    bool mLoadingControls = false;
    QsciScintilla* mSample = nullptr;
    TXmlHighlighter* mSampleLexer = nullptr;
    QPushButton* mFgMore = nullptr;
    QPushButton* mBgMore = nullptr;
    QLabel* mFgSwatch = nullptr;
    QLabel* mBgSwatch = nullptr;
    QColor mFgColor;
    QColor mBgColor;
    QCheckBox* mStyleBoxes[4] = {};
};

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* parent = nullptr);
};

} // namespace vz::qxed
