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

// The main window and its request executor.
inline constexpr const char* kClientCaption = " - Клиент: ";
inline constexpr const char* kBusyStatus = "Выполнение запроса...";
inline constexpr const char* kConnectHint = "Соединиться";
inline constexpr const char* kNoConnection =
    "Невозможно соединиться с сервером!\r\rПроверьте наличие активного соединения с Интернетом,\r"
    "правильность задания параметров соединения программы...";
inline constexpr const char* kBadHello =
    "Параметры подключения к серверу повреждены: ключ соединения должен состоять из 32 шестнадцатеричных цифр";
inline constexpr const char* kBadProxyType = "Неизвестный тип прокси-сервера в параметрах соединения";
inline constexpr const char* kBadLogin = "Проверьте правильность ввода имени пользователя и пароля...";
inline constexpr const char* kNewVersionRestricted = "Внимание!\r\rВышла новая версия.\rОбратитесь к поставщику...";
inline constexpr const char* kNewVersion =
    "Уважаемые Клиенты! Мы не стоим на месте, развиваем нашу онлайн\r"
    "программу. Делаем ее удобней и функциональней специально для Вас.\r"
    "Вышла новая версия, которую Вы можете скачать на сайте в разделе\r"
    "\"Прайсы\" - > \"Korder.exe\""
    "\r\r(Для быстрого обновления нашей программы необходимо скачать файл\r"
    "KOrder.exe в папку с предыдущей версией программы KOrder)\r\r"
    "В случае возникновения проблем при обновлении - звоните по телефонам,\r"
    "указанным на нашем сайте на странице Контакты";
inline constexpr const char* kVersionRefused =
    "Данная версия программного модуля уже не может быть использована...\r\r"
    "Новая версия программного модуля доступна для загрузки на сайте:\rhttp://";

}  // namespace qx::client::texts
