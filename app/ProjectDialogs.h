#pragma once
// The project file dialogs ("Save A Project File", "Load A Project File")
// and the "Project Description" dialog shown before a project is saved.

#include <QDialog>
#include <filesystem>
#include <optional>
#include <string>

#include "app/ProjectFile.h"

class QLabel;
class QLineEdit;
class QWidget;

enum class ProjectDialogKind { Save, Load };

// Runs the project file dialog in the last project folder (the data folder
// while none is remembered) and returns the chosen path; nothing on Cancel.
// A name typed without extension gets ".prj".
std::optional<std::filesystem::path> ChooseProjectFile(QWidget* parent, ProjectDialogKind kind,
                                                       const std::string& initialName);

// The description and author of a project, edited before it is saved.
class CPrjDescribeDlg final : public QDialog {
    Q_OBJECT
public:
    CPrjDescribeDlg(QWidget* parent, const std::filesystem::path& path, const ProjectDescription& description);

    // The texts as OK took them, in the block's form.
    ProjectDescription Result() const;

    QLineEdit* DescriptionEdit() const { return description_; }
    QLineEdit* AuthorEdit() const { return author_; }

    void accept() override;

private:
    bool Exchange(bool save);

    std::string descriptionText_;
    std::string authorText_;
    QLabel* file_ = nullptr;
    QLineEdit* description_ = nullptr;
    QLineEdit* author_ = nullptr;
};

// Shows the dialog over the description; true and the edited texts on OK.
bool RunProjectDescription(QWidget* parent, const std::filesystem::path& path, ProjectDescription& description);
