// The texts of the main window's commands, areas and the basket and package
// commands (UTF-8; the window converts them to ANSI where it sets them).
#pragma once

namespace qx::client::texts {

// Commands: caption and hint.
inline constexpr const char* kHelpAboutCaption = "&О программе...";
// Being inline, these constants can be included from several source files without duplicate
// definitions. They hold UTF-8 bytes, so a length taken from them counts two for each Cyrillic
// letter.
inline constexpr const char* kHelpAboutHint = "Показать информацию о разработчике";
// The "&" makes the next letter the access key, here "Н"; the hint below carries none because a
// hint has no access key.
inline constexpr const char* kActionSettingsCaption = "&Настройка...";
inline constexpr const char* kActionSettingsHint = "Настройка программы";
inline constexpr const char* kActionSearchCaption = "&Поиск...";
inline constexpr const char* kActionSearchHint = "Поиск позиций";
// The same verb without "&" stands in kBasketAddOrdCaption, so a change of wording has to be made
// in both places.
inline constexpr const char* kOrderCaption = "&Заказать";
inline constexpr const char* kOrderHint = "Заказать позиции";
inline constexpr const char* kActionHistoryCaption = "&История заказов...";
inline constexpr const char* kActionHistoryHint = "История заказов";
// No "&" here, so this command has no access key; the same holds for kMeetingHistoryCaption.
inline constexpr const char* kOrderStateCaption = "Заказные...";
inline constexpr const char* kOrderStateHint = "Текущее состояние заказных";
// The mark stands inside the word and makes "с" the access key, since "П" is already the key of
// kActionSearchCaption.
inline constexpr const char* kNewArrCaption = "По&ступления...";
inline constexpr const char* kNewArrHint = "Новые поступления";
inline constexpr const char* kMeetingHistoryCaption = "История встреч...";
inline constexpr const char* kMeetingHistoryHint = "История встреч";
inline constexpr const char* kSpecPropositionCaption = "Экспорт спецпредложения";
inline constexpr const char* kPriceExportCaption = "Экспорт прайса";
inline constexpr const char* kPresenceExportCaption = "Экспорт наличия";
// The only one of the four export captions with an access key, "Э".
inline constexpr const char* kExportMenuCaption = "&Экспорт";
inline constexpr const char* kHelpMenuCaption = "Помощь";
inline constexpr const char* kKitAddCaption = "Добавление";
inline constexpr const char* kKitAddHint = "Добавить новый пакет";
inline constexpr const char* kKitDeleteCaption = "Удаление";
inline constexpr const char* kKitDeleteHint = "Удалить текущий пакет";
inline constexpr const char* kKitCommentCaption = "Комментарий";
inline constexpr const char* kKitCommentHint = "Редактировать комментарий";
inline constexpr const char* kKitDeliveryCaption = "Доставка";
inline constexpr const char* kKitDeliveryHint = "Поставить на доставку";
inline constexpr const char* kKitMeetingCaption = "Встреча";
inline constexpr const char* kKitMeetingHint = "Добавить встречу";
// The caption is the same word as kKitDeleteCaption, so the hint is what tells the two apart: this
// one is about the selected positions, the other about the whole current package.
inline constexpr const char* kDetailDeleteCaption = "Удаление";
inline constexpr const char* kDetailDeleteHint = "Удалить выделенные позиции";
inline constexpr const char* kSumCaption = "Сумма";
inline constexpr const char* kSumHint = "Сумма позиций";
inline constexpr const char* kBasketAddPresCaption = "Из наличия";
inline constexpr const char* kBasketAddPresHint = "Добавить позицию из наличия";
inline constexpr const char* kBasketAddOrdCaption = "Заказать";
inline constexpr const char* kBasketAddOrdHint = "Заказать";
inline constexpr const char* kBasketDeleteCaption = "Удалить";
inline constexpr const char* kBasketDeleteHint = "Удалить позицию";
inline constexpr const char* kBasketQueryCaption = "Запрос";
inline constexpr const char* kBasketQueryHint = "Обработать по наличию";
inline constexpr const char* kBacklogCaption = "Бронировать";
inline constexpr const char* kBacklogHint = "Бронирование позиций";
inline constexpr const char* kBacklogAllCaption = "Зарезервировать все";
inline constexpr const char* kBacklogSelCaption = "Зарезервировать выделенное";

// Tool bar hints.
inline constexpr const char* kKitsBarHint = "Пакеты";
inline constexpr const char* kDetailBarHint = "Содержимое пакетов";
inline constexpr const char* kBasketBarHint = "Корзина";
inline constexpr const char* kOrderedColumnHint = "Заказная";
inline constexpr const char* kReturnColumnHint = "Возвратная";

// The basket and the packages.
inline constexpr const char* kAlreadyInBasket = "Выбранная позиция уже существует...";
inline constexpr const char* kNoPackage = "Не выбран соответствующий пакет!";
inline constexpr const char* kPackageLocked = "Нельзя изменить параметры пакета!";
inline constexpr const char* kCannotAddToPackage = "Уже невозможно добавление в пакет!..";
inline constexpr const char* kCannotDeletePackage = "Нельзя удалить пакет!..";
// OSKitDeliveryActionExecute hands this to CheckPackageChangeable before it opens the delivery
// window.
inline constexpr const char* kCannotChangeDelivery = "Нельзя изменить доставку пакета!..";
inline constexpr const char* kCannotRemoveFromPackage = "Уже невозможно удаление из пакета!..";
inline constexpr const char* kCommentPrompt = "Значение";
// "<head>30<tail>42."
inline constexpr const char* kCommentTooLongHead = "Комментарий пакета может содержать не более ";
// The spaces at both ends are part of the sentence, because the numbers are put straight against
// the pieces: "не более 30 символов, а во введённом их 42". The closing full stop is in neither
// piece and has to be added after the second number.
inline constexpr const char* kCommentTooLongTail = " символов, а во введённом их ";
// The two literals are joined with nothing between them, so the "\r\r" ending the first is what
// leaves a blank line before the question. A single "\r" starts a new line.
inline constexpr const char* kReturnlessQuestion =
    "Внимание:\rВ текущем наборе присутствуют невозвратные позиции (дней на возврат 0)...\r\r"
    "Продолжить бронирование этих позиций?";
inline constexpr const char* kBadQuantity = "Неверно указано количество!";
// "<prefix> id<suffix>": an offer identifier the request's column cannot carry.
inline constexpr const char* kOfferIdTooLargePrefix = "Позиция заказа с номером предложения ";
// The space before the first word keeps the identifier apart from the text, and the prefix already
// ends in a space of its own, so the identifier goes between the two pieces without added spaces.
inline constexpr const char* kOfferIdTooLargeSuffix =
    " не может быть забронирована: номер не помещается в запрос к серверу.\r"
    "Ничего не забронировано. Удалите позицию из корзины и выберите другое предложение.";
// Ends in a space and needs a number right after it; the middle piece closes the sentence. With 20
// the start reads "будет более 20 позиций. ", and the suffix then begins a new sentence.
inline constexpr const char* kTooManyLinesPrefix = "Предупреждение:\rВ текущем пакете будет более ";
inline constexpr const char* kTooManyLinesMiddle = " позиций. ";
// Ends in a question, so it suits a box that lets the user answer yes or no.
inline constexpr const char* kTooManyLinesSuffix =
    "Для совевременной обработки заказа предлагается открыть новый пакет... \r\rПродолжить занесение в пакет?";
inline constexpr const char* kOverLimit = "Количество превышает допустимое!";
// "<head>line\r...line<tail>": lines of a reserve that no row of the answer
// names, so nothing says they were reserved.
inline constexpr const char* kUnconfirmedHead = "Сервер не подтвердил бронирование позиций:\r";
// Begins with two breaks: the first ends the last listed line, the second leaves a blank line.
// That last line must therefore bring no "\r" of its own, or the gap grows by one more line.
inline constexpr const char* kUnconfirmedTail =
    "\r\rЭти позиции остались в корзине. Проверьте строки пакета и при необходимости забронируйте их снова.";
// The notice after a reserve that a stopped run or a failed call had left
// unfinished was sent again and completed.
inline constexpr const char* kUnfinishedReserveDone = "Незавершённое бронирование отправлено повторно и завершено.";
inline constexpr const char* kOrderedAccepted =
    "Заказные позиции успешно приняты. Для просмотра состояния заказов нажмите \"Заказы\"...";
// The sums box.
inline constexpr const char* kSumTotal = "Всего:\tпозиций ";
// The leading tab puts the amount in the column that follows "Всего:" in kSumTotal; kSumPurchase
// and kSumQuantity start the same way, so their rows line up under it.
inline constexpr const char* kSumSale = "\tна сумму (в продажных ценах) ";
inline constexpr const char* kSumPurchase = "\tна сумму (во входных ценах) ";
// The only piece of the sums text that ends a row. It goes after an amount, as in "100 грн.", and
// whatever is appended next starts on a new line.
inline constexpr const char* kSumUAH = " грн.\r";
inline constexpr const char* kSumQuantity = "\tв количестве ";
// Passed to ExecuteActiveKits when the packages are reloaded after a successful delivery request.
inline constexpr const char* kRefreshCaption = "Обновление";

}  // namespace qx::client::texts
