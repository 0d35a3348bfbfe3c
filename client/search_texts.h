// The one home of the texts the part search and description search windows
// show: captions, hints, column titles and status lines. Written here in
// UTF-8; the windows convert them to the ANSI code page where they set them.
#pragma once

namespace qx::client::texts {

// The part search window.
inline constexpr const char* kSearchCaption = "Поиск";
inline constexpr const char* kFindHint = "Найти позицию по неполному номеру";
inline constexpr const char* kFindAnalogHint = "Точно найти позицию через аналог";
inline constexpr const char* kFindDescHint = "Поиск позиций по описанию";
inline constexpr const char* kPriorPageHint = "Предыдущая страница";
inline constexpr const char* kNextPageHint = "Следуюущая страница";
inline constexpr const char* kPriceAmountCaption = "Цены и наличие";
inline constexpr const char* kPriceAmountHint = "Показать цены и наличие";
inline constexpr const char* kInfoActionCaption = "Информация";
inline constexpr const char* kInfoActionHint = "Информация о позиции";
inline constexpr const char* kChoiceHint = "Выбрать позицию";
// Tool button captions (the buttons carry no pictures of their own).
inline constexpr const char* kPriorPageButton = "<<";
inline constexpr const char* kNextPageButton = ">>";
inline constexpr const char* kFindButton = "Найти";
inline constexpr const char* kFindAnalogButton = "Через аналог";
inline constexpr const char* kChoiceButton = "Выбрать";
inline constexpr const char* kFindDescButton = "По описанию";
inline constexpr const char* kSearchComboHint = "Номер для поиска (Enter),\rНомер для поиска через аналог (Ctrl+Enter)";
inline constexpr const char* kGroupLabel = "Группа:";
inline constexpr const char* kModelLabel = "Модель:";
inline constexpr const char* kDescriptionLabel = "Описание:";
inline constexpr const char* kGridPosition = "  Позиция";
inline constexpr const char* kGridAnalogue = "  Аналог";
inline constexpr const char* kGridIndirectAnalogue = "  Косвенный аналог";
inline constexpr const char* kMarkHintHead = "Специальная отметка:\r   ";

// Column titles ("|" splits the two title lines).
inline constexpr const char* kColMaker = "|Производитель";
inline constexpr const char* kColIndeks = "|№ производителя";
inline constexpr const char* kColMark = "|О";
inline constexpr const char* kColMarkHint = "Специальная отметка";
inline constexpr const char* kColKesPrice = "Цена|продажи, грн.";
inline constexpr const char* kColCliPrice = "Входная|цена, грн.";
inline constexpr const char* kColCliPriceEUR = "Входная|цена, EUR";
inline constexpr const char* kColAmount = "|Наличие";
inline constexpr const char* kColExpected = "|Ожидается";

// Status lines by kind (kind 0 is an empty line).
inline constexpr const char* kStatusTexts[] = {
    "",
    "Поиск...",
    "Позиция найдена...",
    "Извините, такой позиции не найдено...",
    "Найдено через аналог...",
    "Нет в наличии. Используйте \"Заказать\", или звоните...",
    "Подождите пожалуйста, выполняется расширенный запрос...",
    "Ожидается и можно забронировать, звоните...",
};

// The description search window.
inline constexpr const char* kDescSearchCaption = "Поиск по описанию";
inline constexpr const char* kDescFindHint = "Искать";
inline constexpr const char* kGotoHint = "Перейти на позицию";
inline constexpr const char* kDescFindButton = "Искать";
inline constexpr const char* kGotoButton = "Перейти";
inline constexpr const char* kDescColMaker = "Производитель";
inline constexpr const char* kDescColIndeks = "№ производителя";
inline constexpr const char* kDescColNazwa = "Описание";

}  // namespace qx::client::texts
