// The one home of the texts the client's message, information and about
// windows show: captions, fixed labels, hints and error prefixes. They are
// written here in UTF-8; the windows convert them to the ANSI code page
// (platform::Utf8ToAnsi) where they set them.
#pragma once

namespace qx::client::texts {

// The operation window.
inline constexpr const char* kOperationCaption = "Операция";
inline constexpr const char* kOperationWait = "Подождите, пожалуйста, операция выполняется...";

// The plain text and information blocks windows.
inline constexpr const char* kInfoTextCaption = "Информация: ";
inline constexpr const char* kInfoCaption = "Информация";
inline constexpr const char* kCloseButton = "&Закрыть";
inline constexpr const char* kCloseButtonPlain = "Закрыть";
inline constexpr const char* kErrorCaption = "Ошибка";

// The about box.
inline constexpr const char* kAboutCaption = "О приложении";
inline constexpr const char* kAboutEMail = "электронная почта:";
inline constexpr const char* kAboutSite = "сайт:";
inline constexpr const char* kAboutMailHint = "Послать E-Mail разработчикам";
inline constexpr const char* kAboutSiteHint = "Посетить сайт разработчиков";
inline constexpr const char* kAboutContinue = "Продолжить";
inline constexpr const char* kAboutVersion = "версия ";

// Opening links: the prefix of the error a failed opening shows, and the
// format that follows it with the opener's error code.
inline constexpr const char* kNoBrowser = "Нет установленного браузера по-умолчанию";
inline constexpr const char* kNoMailClient = "Не установлен почтовый клиент по-умолчанию";
inline constexpr const char* kShellErrorFormat = ": ошибка %d";

}  // namespace qx::client::texts
