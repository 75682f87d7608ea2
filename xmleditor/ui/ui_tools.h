#pragma once
// The two tools dialogs: the list of outside programs the editor can start,
// and the properties of one of them.
#include <QDialog>

class QLineEdit;
class QTreeWidget;
class QPushButton;

namespace vz::qxed {

class TCommandEditForm : public QDialog {
    Q_OBJECT
public:
    explicit TCommandEditForm(QWidget* parent = nullptr);

    QString Caption() const;
    QString Application() const;
    QString WorkingDir() const;
    QString Parameters() const;
    void SetValues(const QString& caption, const QString& application, const QString& workingDir,
                   const QString& parameters);

    // The checks of OK; false keeps the dialog open (a message says why).
    bool CheckValues();
    // The start name of the application browser from the field's text.
    static QString BrowseStartName(const QString& text);

    void accept() override;

private:
    QLineEdit* mCaption = nullptr;
    QLineEdit* mApplication = nullptr;
    QLineEdit* mWorkingDir = nullptr;
    QLineEdit* mParameters = nullptr;
};

class TShellCommandsForm : public QDialog {
    Q_OBJECT
public:
    TShellCommandsForm(const QString& settingsFile, QWidget* parent = nullptr);

    QTreeWidget* Grid() const { return mGrid; }
    // Row operations as the buttons run them.
    void AddTool(const QString& caption, const QString& application, const QString& workingDir,
                 const QString& parameters);
    void EditSelected(const QString& caption, const QString& application, const QString& workingDir,
                      const QString& parameters);
    void RemoveSelected();
    void MoveSelected(int delta);   // -1 up, +1 down, INT_MIN first, INT_MAX last

    void accept() override;

    // The tool properties dialog for a new tool, and for the selected one.
    void RunAdd();
    void RunEdit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateButtons();

    QString mSettingsFile;
    QTreeWidget* mGrid = nullptr;
    QPushButton* mEdit = nullptr;
    QPushButton* mRemove = nullptr;
    QPushButton* mUp = nullptr;
    QPushButton* mDown = nullptr;
};

} // namespace vz::qxed
