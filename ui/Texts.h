#pragma once

#include <QString>

#include <string_view>

// The program's own fixed texts.
namespace ui {

inline constexpr std::u16string_view kProductName = u"Конфигуратор ЛОРК \"Велрис-М\"";
inline constexpr std::u16string_view kMakerAttribution = u"(разработчик конфигуратора)";

// The main window's caption has two blanks before the attribution, the application title one.
inline constexpr std::u16string_view kWindowCaption
    = u"Конфигуратор ЛОРК \"Велрис-М\"  (разработчик конфигуратора)";
inline constexpr std::u16string_view kApplicationTitle
    = u"Конфигуратор ЛОРК \"Велрис-М\" (разработчик конфигуратора)";

inline constexpr std::u16string_view kHelpCaption = u"Справка";

// The open button and the log lines of the port.
inline constexpr std::u16string_view kOpenCaption = u"Открыть порт";
inline constexpr std::u16string_view kCloseCaption = u"Закрыть порт";
inline constexpr std::u16string_view kPortOpenedLine = u"Открыт порт COM";
inline constexpr std::u16string_view kPortClosedLine = u"Закрыт порт COM";
inline constexpr std::u16string_view kOpenFailedPrefix = u"Ошибка открытия COM-порта: ";

// The line ends are part of the text: CR LF after the first two lines, LF CR after the others.
inline constexpr std::u16string_view kHelpText
    = u"1. Выберите нужный порт и нажмите кнопку \"Открыть порт\"\r\n"
      u"2. Подайте питание на прибор и нажмите кнопку \"Перевод прибора в режим настройки\"\r\n"
      u"3. Дождитесь появления сообщения \"Настройки прибора получены\"\n\r"
      u"4. Нажмите кнопку \"Записать настройки\"\n\r"
      u"5. Для проверки того, что настройки записаны корректно \n\r"
      u"    используйте кнопку \"Перевод прибора в режим настройки\"\n\r"
      u"\n\r"
      u"Программатор ЛОРК \"Велрис-М\"\n\r"
      u"Программа поставляется как есть, без каких-либо гарантий.\n\r"
      u"Вопросы о работе программы направляйте поставщику прибора.";

inline QString ToQString(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

} // namespace ui
