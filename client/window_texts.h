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

// The settings dialog.
inline constexpr const char* kSettingsCaption = "Настройка";
inline constexpr const char* kSettingsCommonPage = "Общие";
inline constexpr const char* kSettingsConnectPage = "Соединение";
inline constexpr const char* kSettingsSelected = "Фон выделения";
inline constexpr const char* kSettingsSelectedHint = "Образец фона выделения";
inline constexpr const char* kSettingsWrong = "Цвет предупреждения";
inline constexpr const char* kSettingsWrongHint = "Образец цвета предупреждения";
inline constexpr const char* kSettingsChange = "Изменить...";
inline constexpr const char* kSettingsAddPercent = "Наценка, %";
inline constexpr const char* kSettingsAddPercentHint = "Процент наценки";
inline constexpr const char* kSettingsCliPriceEUR = "Отображение входной цены, EUR";
inline constexpr const char* kSettingsCliPriceEURHint = "Показывать входную цену в евро";
inline constexpr const char* kSettingsApply = "&Применить";
inline constexpr const char* kSettingsApplyHint = "Сохранить изменения";
inline constexpr const char* kSettingsCancel = "&Отменить";
inline constexpr const char* kSettingsCancelHint = "Отменить изменения";
inline constexpr const char* kSettingsServer1 = "С&ервер 1:";
inline constexpr const char* kSettingsServer1Hint = "Имя сервера (основной)";
inline constexpr const char* kSettingsPort1 = "&Порт 1:";
inline constexpr const char* kSettingsPort1Hint = "Порт сервера (основной)";
inline constexpr const char* kSettingsServer2 = "С&ервер 2:";
inline constexpr const char* kSettingsServer2Hint = "Имя сервера (альтернативный)";
inline constexpr const char* kSettingsPort2 = "&Порт 2:";
inline constexpr const char* kSettingsPort2Hint = "Порт сервера (альтернативный)";
inline constexpr const char* kSettingsUser = "По&льзователь:";
inline constexpr const char* kSettingsUserHint = "Имя пользователя (логин)";
inline constexpr const char* kSettingsPassword = "П&ароль:";
inline constexpr const char* kSettingsPasswordHint = "Пароль пользователя";
inline constexpr const char* kSettingsProxyGroup = " Прокси-сервер ";
inline constexpr const char* kSettingsProxyType = "Тип:";
inline constexpr const char* kSettingsProxyServer = "С&ервер:";
inline constexpr const char* kSettingsProxyServerHint = "Имя прокси";
inline constexpr const char* kSettingsProxyPort = "&Порт:";
inline constexpr const char* kSettingsProxyPortHint = "Порт прокси";
inline constexpr const char* kSettingsProxyAuth = "Требуется аутентификация";
inline constexpr const char* kSettingsProxyUser = "Логин:";
inline constexpr const char* kSettingsProxyUserHint = "Логин прокси";
inline constexpr const char* kSettingsProxyPassword = "П&ароль:";
inline constexpr const char* kSettingsProxyPasswordHint = "Пароль прокси";
// The proxy kinds, by the number the settings record stores.
inline constexpr const char* kSettingsProxyKinds[] = {"Нет/прозрачный", "SOCKS4", "SOCKS4a",
                                                      "SOCKS5",         "SOCKS5a", "HTTP"};
// Refusals of the dialog's checks: the markup (its lowest and highest
// percentage follow), a text longer than its field (the edit's caption and
// the field's length), a port that is no port number (the caption).
inline constexpr const char* kSettingsBadMarkup = "Наценка должна быть целым числом от %d до %d";
inline constexpr const char* kSettingsTooLong = "Значение поля \"%s\" не должно быть длиннее %d символов";
inline constexpr const char* kSettingsBadPort = "Значение поля \"%s\" должно быть числом от 1 до 65535";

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
