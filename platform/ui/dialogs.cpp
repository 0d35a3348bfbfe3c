#include "platform/ui/dialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/application.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/ui/forms.h"
#include "platform/ui/qt/convert.h"
#include "platform/ui/qt/host.h"

namespace qx::platform {

namespace {

// A message box that stands centred over the window it is shown over. The
// toolkit places a dialog before it is shown, while the box takes its size
// only as it shows: without a window manager to place it again, it stood
// off the centre, towards the window's top-left. Here it is placed once
// its size is known, before the X server maps it.
class CentredMessageBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    QWidget* over = parentWidget() ? parentWidget()->window() : nullptr;
    if (!over || !over->isVisible() || testAttribute(Qt::WA_Moved)) return;
    QRect at(QPoint(0, 0), size());
    at.moveCenter(over->frameGeometry().center());
    // Kept on the screen that shows the window.
    if (QScreen* screen = over->screen()) {
      const QRect room = screen->availableGeometry();
      at.moveLeft(std::clamp(at.left(), room.left(), std::max(room.left(), room.right() + 1 - at.width())));
      at.moveTop(std::clamp(at.top(), room.top(), std::max(room.top(), room.bottom() + 1 - at.height())));
    }
    move(at.topLeft());
    setAttribute(Qt::WA_Moved, false);
  }
};

// The toolkit's message box; texts from servers and files are never read
// as markup.
class QtMessageBoxes : public MessageBoxHandler {
 public:
  int Show(const std::string& text, const std::string& caption, unsigned flags) override {
    CentredMessageBox box(DialogOwnerWindow());
    box.setTextFormat(Qt::PlainText);
    box.setText(qt::ToQString(text));
    box.setWindowTitle(qt::ToQString(caption));
    switch (flags & MB_ICONMASK) {
      case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
      case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
      case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
      case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
      default: break;
    }
    struct Button {
      QMessageBox::StandardButton qt;
      int id;
    };
    std::vector<Button> buttons;
    switch (flags & MB_BUTTONMASK) {
      case MB_OKCANCEL: buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
      case MB_ABORTRETRYIGNORE:
        buttons = {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
        break;
      case MB_YESNOCANCEL:
        buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
        break;
      case MB_YESNO: buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
      case MB_RETRYCANCEL: buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}}; break;
      default: buttons = {{QMessageBox::Ok, IDOK}}; break;
    }
    QMessageBox::StandardButtons all;
    for (const Button& b : buttons) all |= b.qt;
    box.setStandardButtons(all);
    std::size_t def = (flags & MB_DEFBUTTON2) && buttons.size() > 1 ? 1 : 0;
    box.setDefaultButton(buttons[def].qt);
    ModalWindowScope scope(&box, box.parentWidget());
    int chosen = box.exec();
    for (const Button& b : buttons)
      if (chosen == b.qt) return b.id;
    // Closed by its window button: the box's cancel answer.
    return buttons.size() == 1 ? buttons[0].id : (flags & MB_BUTTONMASK) == MB_YESNO ? IDNO : IDCANCEL;
  }
};

// The dialog reads a filter's patterns from the parentheses at the end of
// its text; a description that shows them already ("Excel (*.XLS)") keeps
// them once.
QString QtFilter(const std::vector<std::pair<std::string, std::string>>& pairs, QStringList& each) {
  for (const auto& [description, patterns] : pairs) {
    QString p = qt::ToQString(patterns);
    p.replace(';', ' ');
    const QString text = qt::ToQString(description);
    const QString shown = "(" + p + ")";
    each << (text.trimmed().endsWith(shown, Qt::CaseInsensitive) ? text.trimmed() : text + " " + shown);
  }
  return each.join(";;");
}

// The file dialog's size and date columns as this platform writes them
// (whole kilobytes, day.month.year): the toolkit formats them in the
// system's locale, which is not the program's.
class FileColumnTexts : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;
  QVariant data(const QModelIndex& index, int role) const override {
    auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
    if (role != Qt::DisplayRole || !files || (index.column() != 1 && index.column() != 3))
      return QIdentityProxyModel::data(index, role);
    const QModelIndex source = mapToSource(index);
    if (index.column() == 3) return files->lastModified(source).toString(QStringLiteral("dd.MM.yyyy HH:mm"));
    if (files->isDir(source)) return QString();
    return KilobytesText(files->size(source));
  }

  static QString KilobytesText(qint64 bytes) {
    QString digits = QString::number((bytes + 1023) / 1024);
    for (int at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QChar(0xA0));
    return digits + QChar(0xA0) + QString::fromUtf8("КБ");
  }
};

// The date column is the list's last, which took what the others left: at
// the dialog's opening size that cut the dates in the middle. The dates
// keep the width they need, the type column follows its longest text (its
// fixed opening width cut "Электронная таблица Excel" in the middle) and
// the name column takes the rest instead.
void ShowColumnsWhole(QFileDialog& dialog) {
  auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  if (!tree) return;
  QHeaderView* header = tree->header();
  const int date = header->count() - 1;
  if (date < 1) return;
  const int margin = 2 * (tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1);
  const int needs = std::max(tree->fontMetrics().horizontalAdvance(QStringLiteral("00.00.0000 00:00")) + margin + 4,
                             header->sectionSizeHint(date));
  header->setStretchLastSection(false);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  header->resizeSection(date, needs);
  if (date >= 2) header->setSectionResizeMode(date - 1, QHeaderView::ResizeToContents);
  // Wide enough that a file's name keeps room beside a long type.
  int wide = 820;
  if (QScreen* screen = dialog.screen()) wide = std::min(wide, screen->availableGeometry().width());
  if (dialog.width() < wide) dialog.resize(wide, dialog.height());
}

class QtDialogs : public IDialogService {
 public:
  bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override {
    TApplication::Instance().Initialize();
    QDialog dialog(DialogOwnerWindow());
    dialog.setWindowTitle(qt::ToQString(caption));
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(qt::ToQString(prompt));
    label->setTextFormat(Qt::PlainText);
    auto* edit = new QLineEdit(qt::ToQString(value));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(buttons);
    ModalWindowScope scope(&dialog, dialog.parentWidget());
    if (dialog.exec() != QDialog::Accepted) return false;
    value = qt::FromQString(edit->text());
    return true;
  }

  bool ChooseFile(TFileDialogRequest& request) override {
    TApplication::Instance().Initialize();
    QFileDialog dialog(DialogOwnerWindow(), qt::ToQString(request.Title), qt::ToQString(request.InitialDir));
    dialog.setProxyModel(new FileColumnTexts(&dialog));
    dialog.setAcceptMode(request.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // The overwrite question is the save dialog component's own.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    QStringList each;
    auto pairs = ParseDialogFilter(request.Filter);
    if (!pairs.empty()) {
      QtFilter(pairs, each);
      dialog.setNameFilters(each);
      int index = request.FilterIndex >= 1 && request.FilterIndex <= each.size() ? request.FilterIndex : 1;
      dialog.selectNameFilter(each[index - 1]);
    }
    if (!request.FileName.empty()) dialog.selectFile(qt::ToQString(request.FileName));
    ModalWindowScope scope(&dialog, dialog.parentWidget());
    ShowColumnsWhole(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    request.FileName = qt::FromQString(dialog.selectedFiles().front());
    if (!each.isEmpty()) request.FilterIndex = static_cast<int>(each.indexOf(dialog.selectedNameFilter())) + 1;
    return true;
  }

  bool ChooseColor(TColor& color) override {
    TApplication::Instance().Initialize();
    QColor chosen = QColorDialog::getColor(qt::ToQColor(color), DialogOwnerWindow());
    if (!chosen.isValid()) return false;
    color = qt::FromQColor(chosen);
    return true;
  }
};

IDialogService* g_dialogs = nullptr;

}  // namespace

void SetDialogService(IDialogService* service) { g_dialogs = service; }

IDialogService& DialogService() {
  static QtDialogs toolkit;
  return g_dialogs ? *g_dialogs : toolkit;
}

void InstallToolkitServices() {
  static QtMessageBoxes boxes;
  Application::Instance().SetMessageBoxHandler(&boxes);
}

std::vector<std::pair<std::string, std::string>> ParseDialogFilter(const std::string& filter) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= filter.size() && !filter.empty()) {
    std::size_t bar = filter.find('|', at);
    if (bar == std::string::npos) bar = filter.size();
    parts.push_back(filter.substr(at, bar - at));
    at = bar + 1;
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) pairs.emplace_back(parts[i], parts[i + 1]);
  return pairs;
}

TScriptedDialogs::Answer TScriptedDialogs::Next() {
  if (answers_.empty()) return Answer{};
  Answer a = std::move(answers_.front());
  answers_.pop_front();
  return a;
}

bool TScriptedDialogs::InputQuery(const std::string&, const std::string& prompt, std::string& value) {
  prompts.push_back(prompt);
  Answer a = Next();
  if (!a.ok) return false;
  value = a.text;
  return true;
}

bool TScriptedDialogs::ChooseFile(TFileDialogRequest& request) {
  files.push_back(request);
  Answer a = Next();
  if (!a.ok) return false;
  request.FileName = a.text;
  if (a.filterIndex > 0) request.FilterIndex = a.filterIndex;
  return true;
}

bool TScriptedDialogs::ChooseColor(TColor& color) {
  Answer a = Next();
  if (!a.ok) return false;
  color = a.color;
  return true;
}

bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) {
  return DialogService().InputQuery(caption, prompt, value);
}

std::string FilterExtension(const std::string& filter, int index) {
  // "Description|pattern|Description|pattern": the pattern of entry index
  // (from 1) is field 2 * index - 1.
  if (index < 1) return {};
  std::size_t start = 0;
  for (int field = 0; field < 2 * index - 1; ++field) {
    start = filter.find('|', start);
    if (start == std::string::npos) return {};
    ++start;
  }
  std::string pattern = filter.substr(start, filter.find('|', start) - start);
  if (pattern.find(';') != std::string::npos || pattern.size() < 3 || pattern.compare(0, 2, "*.") != 0) return {};
  std::string ext = pattern.substr(2);
  if (ext.find_first_of("*?./\\") != std::string::npos) return {};
  return ext;
}

bool TOpenDialog::Execute() {
  TFileDialogRequest request;
  request.Title = title_;
  request.InitialDir = initialDir_;
  request.FileName = fileName_;
  request.Filter = filter_;
  request.FilterIndex = filterIndex_;
  request.Save = IsSave();
  if (!DialogService().ChooseFile(request)) return false;
  std::string name = request.FileName;
  // A name without an extension takes the default one.
  std::size_t slash = name.find_last_of("/\\");
  std::size_t dot = name.find_last_of('.');
  bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  if (!hasExt && !name.empty()) {
    // The extension follows the filter the user chose ("*.TXT" gives TXT);
    // a filter without one plain extension ("*.*", "*.htm;*.html") leaves
    // the default extension.
    std::string ext = FilterExtension(filter_, request.FilterIndex);
    if (ext.empty()) ext = defaultExt_.empty() || defaultExt_[0] != '.' ? defaultExt_ : defaultExt_.substr(1);
    if (!ext.empty()) name += "." + ext;
  }
  if ((options_ & ofFileMustExist) && !FileExistsName(name)) return false;
  fileName_ = name;
  filterIndex_ = request.FilterIndex;
  return true;
}

bool TSaveDialog::Execute() {
  std::string previous = FileName();
  int previousIndex = FilterIndex();
  if (!TOpenDialog::Execute()) return false;
  if ((Options() & ofOverwritePrompt) && FileExistsName(FileName())) {
    // The question and the dialog's default title in the language of the
    // rest of the toolkit's texts (a Russian installation).
    std::string text = FileName() + Utf8ToAnsi(" уже существует.\nВы хотите заменить его?");
    if (Application::Instance().MessageBox(text, Title().empty() ? Utf8ToAnsi("Сохранить как") : Title(),
                                           MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES) {
      SetFileName(previous);
      SetFilterIndex(previousIndex);
      return false;
    }
  }
  return true;
}

bool TColorDialog::Execute() { return DialogService().ChooseColor(color_); }

const TMetaClass& TOpenDialog::StaticClass() {
  static const TMetaClass meta = TMetaClass::Of<TOpenDialog, TComponent>("TOpenDialog", [](TClassBuilder<TOpenDialog>& b) {
    b.String("DefaultExt", &TOpenDialog::DefaultExt, &TOpenDialog::SetDefaultExt);
    b.String("FileName", &TOpenDialog::FileName, &TOpenDialog::SetFileName);
    b.String("Filter", &TOpenDialog::Filter, &TOpenDialog::SetFilter);
    b.Integer("FilterIndex", &TOpenDialog::FilterIndex, &TOpenDialog::SetFilterIndex).Default(1);
    b.String("InitialDir", &TOpenDialog::InitialDir, &TOpenDialog::SetInitialDir);
    b.String("Title", &TOpenDialog::Title, &TOpenDialog::SetTitle);
  });
  return meta;
}

const TMetaClass& TSaveDialog::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TSaveDialog, TOpenDialog>("TSaveDialog", [](TClassBuilder<TSaveDialog>&) {});
  return meta;
}

const TMetaClass& TColorDialog::StaticClass() {
  static const TMetaClass meta =
      TMetaClass::Of<TColorDialog, TComponent>("TColorDialog", [](TClassBuilder<TColorDialog>& b) {
        b.Integer("Color", &TColorDialog::Color, &TColorDialog::SetColor).Idents(ColorIdents());
      });
  return meta;
}

}  // namespace qx::platform
