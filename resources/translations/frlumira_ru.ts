<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>ByteArrayDump</name>
    <message>
        <source>Bytearrray size = </source>
        <translation>Размер массива байт = </translation>
    </message>
    <message>
        <source>Byte array is empty</source>
        <translation>Массив байт пуст</translation>
    </message>
    <message>
        <source>... %1 more bytes not shown</source>
        <translation>... ещё %1 байт не показано</translation>
    </message>
</context>
<context>
    <name>ConnectStatusWidget</name>
    <message>
        <source>Form</source>
        <translation>Форма</translation>
    </message>
    <message>
        <source>connected to COM2</source>
        <translation>подключено к COM2</translation>
    </message>
    <message>
        <source>connected to %1</source>
        <translation>подключено к %1</translation>
    </message>
    <message>
        <source>disconnected</source>
        <translation>отключено</translation>
    </message>
</context>
<context>
    <name>FrRs232SettingsWidget</name>
    <message>
        <source>Form</source>
        <translation>Форма</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Инфо</translation>
    </message>
    <message>
        <source>Port settings saved</source>
        <translation>Настройки порта сохранены</translation>
    </message>
    <message>
        <source>Port settings are not saved: %1</source>
        <translation>Настройки порта не сохранены: %1</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Предупреждение</translation>
    </message>
    <message>
        <source>KKT set to SELECT MODE error %1</source>
        <translation>Ошибка перевода ККТ в режим выбора: %1</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Информация</translation>
    </message>
    <message>
        <source>KKT set to SELECT MODE</source>
        <translation>ККТ переведена в режим выбора</translation>
    </message>
</context>
<context>
    <name>KorvoRoot</name>
    <message>
        <source>Warning</source>
        <translation>Предупреждение</translation>
    </message>
    <message>
        <source>The application is already running!</source>
        <translation>Приложение уже запущено!</translation>
    </message>
</context>
<context>
    <name>LoggerManager</name>
    <message>
        <source>Start logging</source>
        <translation>Начало записи журнала</translation>
    </message>
    <message>
        <source>Stop logging</source>
        <translation>Конец записи журнала</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>MainWindow</source>
        <translation>Главное окно</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Предупреждение</translation>
    </message>
    <message>
        <source>The link settings are not saved: %1</source>
        <translation>Настройки связи не сохранены: %1</translation>
    </message>
    <message>
        <source>The connection password must be 1 to 8 digits. The link settings are not saved.</source>
        <translation>Пароль на соединение должен состоять из 1–8 цифр. Настройки связи не сохранены.</translation>
    </message>
    <message>
        <source>WiFi</source>
        <translation>Wi-Fi</translation>
    </message>
    <message>
        <source>Access point name</source>
        <translation>Имя точки доступа</translation>
    </message>
    <message>
        <source>IP type</source>
        <translation>Тип IP-адреса</translation>
    </message>
    <message>
        <source>Access point password</source>
        <translation>Пароль точки доступа</translation>
    </message>
    <message>
        <source>Use connection as system</source>
        <translation>Использовать соединение как системное</translation>
    </message>
    <message>
        <source>USB modem</source>
        <translation>USB-модем</translation>
    </message>
    <message>
        <source>StartTest</source>
        <translation>Начать тест</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Подключено</translation>
    </message>
    <message>
        <source>Dynamic</source>
        <translation>Динамический</translation>
    </message>
    <message>
        <source>Static</source>
        <translation>Статический</translation>
    </message>
    <message>
        <source>Save settings export file</source>
        <translation>Сохранение файла экспорта настроек</translation>
    </message>
    <message>
        <source>Open settings export file</source>
        <translation>Открытие файла экспорта настроек</translation>
    </message>
    <message>
        <source>Settings file (*.sts)</source>
        <translation>Файл настроек (*.sts)</translation>
    </message>
    <message>
        <source>Progress display only: the register is not asked, its memory is not tested</source>
        <translation>Только показ хода проверки: ККТ не опрашивается, её память не проверяется</translation>
    </message>
    <message>
        <source>%1
RAM...</source>
        <translation>%1
ОЗУ...</translation>
    </message>
    <message>
        <source>%1
RAM: not checked</source>
        <translation>%1
ОЗУ: не проверялось</translation>
    </message>
    <message>
        <source>%1
Flash memory...</source>
        <translation>%1
Флеш-память...</translation>
    </message>
    <message>
        <source>%1
Flash memory: not checked</source>
        <translation>%1
Флеш-память: не проверялась</translation>
    </message>
    <message>
        <source>Кассовый режим</source>
        <translation>Кассовый режим</translation>
    </message>
    <message>
        <source>Режим программирования</source>
        <translation>Режим программирования</translation>
    </message>
    <message>
        <source>Режим отчетов</source>
        <translation>Режим отчетов</translation>
    </message>
    <message>
        <source>Сервисный режим</source>
        <translation>Сервисный режим</translation>
    </message>
    <message>
        <source>Доступ к ОФД</source>
        <translation>Доступ к ОФД</translation>
    </message>
    <message>
        <source>Связь с кассой</source>
        <translation>Связь с кассой</translation>
    </message>
    <message>
        <source>Настройка порта RS232</source>
        <translation>Настройка порта RS232</translation>
    </message>
    <message>
        <source>Настройка соединения по TCP</source>
        <translation>Настройка соединения по TCP</translation>
    </message>
    <message>
        <source>IP</source>
        <translation>IP</translation>
    </message>
    <message>
        <source>Порт</source>
        <translation>Порт</translation>
    </message>
    <message>
        <source>Пароль на соединение</source>
        <translation>Пароль на соединение</translation>
    </message>
    <message>
        <source>Сеть</source>
        <translation>Сеть</translation>
    </message>
    <message>
        <source>Настройка сети</source>
        <translation>Настройка сети</translation>
    </message>
    <message>
        <source>Нажмите обновить для чтения настроек сети из ККТ</source>
        <translation>Нажмите обновить для чтения настроек сети из ККТ</translation>
    </message>
    <message>
        <source>Нажмите обновить для чтения настроек модема из ККТ</source>
        <translation>Нажмите обновить для чтения настроек модема из ККТ</translation>
    </message>
    <message>
        <source>Тестирование оборудования</source>
        <translation>Тестирование оборудования</translation>
    </message>
    <message>
        <source>Состояние</source>
        <translation>Состояние</translation>
    </message>
    <message>
        <source>Обновить</source>
        <translation>Обновить</translation>
    </message>
    <message>
        <source>Записать</source>
        <translation>Записать</translation>
    </message>
    <message>
        <source>Регистрация ККТ</source>
        <translation>Регистрация ККТ</translation>
    </message>
    <message>
        <source>Файл</source>
        <translation>Файл</translation>
    </message>
    <message>
        <source>Соединение</source>
        <translation>Соединение</translation>
    </message>
    <message>
        <source>Обновление</source>
        <translation>Обновление</translation>
    </message>
    <message>
        <source>Экспорт настроек</source>
        <translation>Экспорт настроек</translation>
    </message>
    <message>
        <source>Импорт настроек</source>
        <translation>Импорт настроек</translation>
    </message>
    <message>
        <source>Тест прошивки</source>
        <translation>Тест прошивки</translation>
    </message>
    <message>
        <source>Выход</source>
        <translation>Выход</translation>
    </message>
    <message>
        <source>Установить</source>
        <translation>Установить</translation>
    </message>
    <message>
        <source>Разорвать</source>
        <translation>Разорвать</translation>
    </message>
    <message>
        <source>Проверка наличия обновления</source>
        <translation>Проверка наличия обновления</translation>
    </message>
    <message>
        <source>О программе</source>
        <translation>О программе</translation>
    </message>
</context>
<context>
    <name>RS232SettingsWidget</name>
    <message>
        <source>Form</source>
        <translation>Форма</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Порт</translation>
    </message>
    <message>
        <source>Baudrate</source>
        <translation>Скорость</translation>
    </message>
    <message>
        <source>Parity</source>
        <translation>Чётность</translation>
    </message>
    <message>
        <source>Flow control</source>
        <translation>Управление потоком</translation>
    </message>
    <message>
        <source>Data bits</source>
        <translation>Биты данных</translation>
    </message>
    <message>
        <source>Stop bits</source>
        <translation>Стоповые биты</translation>
    </message>
</context>
<context>
    <name>StaticAddressSettingsWidget</name>
    <message>
        <source>Form</source>
        <translation>Форма</translation>
    </message>
    <message>
        <source>Static address settings</source>
        <translation>Настройки статического адреса</translation>
    </message>
    <message>
        <source>IP</source>
        <translation>IP</translation>
    </message>
    <message>
        <source>не настроено</source>
        <translation>не настроено</translation>
    </message>
    <message>
        <source>Шлюз</source>
        <translation>Шлюз</translation>
    </message>
    <message>
        <source>Маска</source>
        <translation>Маска</translation>
    </message>
    <message>
        <source>MAC адрес</source>
        <translation>MAC адрес</translation>
    </message>
</context>
<context>
    <name>TestConnectionButton</name>
    <message>
        <source>Form</source>
        <translation>Форма</translation>
    </message>
    <message>
        <source>Проверка соединения</source>
        <translation>Проверка соединения</translation>
    </message>
</context>
<context>
    <name>TextEditDialog</name>
    <message>
        <source>Information</source>
        <translation>Информация</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
</context>
<context>
    <name>WaitMessageWidget</name>
    <message>
        <source>Form</source>
        <translation>Форма</translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation>Текстовая метка</translation>
    </message>
    <message>
        <source>Прервать</source>
        <translation>Прервать</translation>
    </message>
</context>
<context>
    <name>ServiceFrStateWidget</name>
    <message>
        <source>GetStateOnly</source>
        <translation>Только состояние</translation>
    </message>
    <message>
        <source>Запросить состояние</source>
        <translation>Запросить состояние</translation>
    </message>
    <message>
        <source>Очистить буфер</source>
        <translation>Очистить буфер</translation>
    </message>
    <message>
        <source>Переключить в режим выбора</source>
        <translation>Переключить в режим выбора</translation>
    </message>
</context>
<context>
    <name>AgentKindSelectDialog</name>
    <message>
        <source>Выбор признака агента</source>
        <translation>Выбор признака агента</translation>
    </message>
    <message>
        <source>Банковский платежный агент</source>
        <translation>Банковский платежный агент</translation>
    </message>
    <message>
        <source>Банковский платежный субагент</source>
        <translation>Банковский платежный субагент</translation>
    </message>
    <message>
        <source>Платежный агент</source>
        <translation>Платежный агент</translation>
    </message>
    <message>
        <source>Платежный субагент</source>
        <translation>Платежный субагент</translation>
    </message>
    <message>
        <source>Поверенный</source>
        <translation>Поверенный</translation>
    </message>
    <message>
        <source>Комиссионер</source>
        <translation>Комиссионер</translation>
    </message>
    <message>
        <source>Агент</source>
        <translation>Агент</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Ок</source>
        <translation>Ок</translation>
    </message>
</context>
<context>
    <name>AgentInformationDialog</name>
    <message>
        <source>Данные агента</source>
        <translation>Данные агента</translation>
    </message>
    <message>
        <source>Наименование оператора перевода</source>
        <translation>Наименование оператора перевода</translation>
    </message>
    <message>
        <source>Телефон оператора перевода</source>
        <translation>Телефон оператора перевода</translation>
    </message>
    <message>
        <source>Адрес оператора перевода</source>
        <translation>Адрес оператора перевода</translation>
    </message>
    <message>
        <source>ИНН оператора перевода</source>
        <translation>ИНН оператора перевода</translation>
    </message>
    <message>
        <source>Операция платежного агента</source>
        <translation>Операция платежного агента</translation>
    </message>
    <message>
        <source>Телефон платежного агента</source>
        <translation>Телефон платежного агента</translation>
    </message>
    <message>
        <source>Телефон оператора по приему платежей</source>
        <translation>Телефон оператора по приему платежей</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Ок</source>
        <translation>Ок</translation>
    </message>
</context>
<context>
    <name>ProductListDialog</name>
    <message>
        <source>Справочник товаров</source>
        <translation>Справочник товаров</translation>
    </message>
    <message>
        <source>Справочник пуст. Добавьте новые записи с помощью кнопки &quot;Добавить&quot;</source>
        <translation>Справочник пуст. Добавьте новые записи с помощью кнопки &quot;Добавить&quot;</translation>
    </message>
    <message>
        <source>Добавить</source>
        <translation>Добавить</translation>
    </message>
    <message>
        <source>Удалить</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Ок</source>
        <translation>Ок</translation>
    </message>
</context>
<context>
    <name>ProductAddDialog</name>
    <message>
        <source>Добавление товара</source>
        <translation>Добавление товара</translation>
    </message>
    <message>
        <source>Наименование товара</source>
        <translation>Наименование товара</translation>
    </message>
    <message>
        <source>Цена</source>
        <translation>Цена</translation>
    </message>
    <message>
        <source>Единица измерения</source>
        <translation>Единица измерения</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Ок</source>
        <translation>Ок</translation>
    </message>
</context>
<context>
    <name>ProviderParameterFillWidget</name>
    <message>
        <source>Form</source>
        <translation>Форма</translation>
    </message>
    <message>
        <source>Платежные реквизиты поставщика</source>
        <translation>Платежные реквизиты поставщика</translation>
    </message>
</context>
<context>
    <name>ParameterLineEdit</name>
    <message>
        <source>Form</source>
        <translation>Форма</translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation>Текстовая метка</translation>
    </message>
</context>
<context>
    <name>ProgrammingModeTabsWidget</name>
    <message>
        <source>Form</source>
        <translation>Форма</translation>
    </message>
    <message>
        <source>Общие</source>
        <translation>Общие</translation>
    </message>
    <message>
        <source>Кассиры</source>
        <translation>Кассиры</translation>
    </message>
    <message>
        <source>Отделы</source>
        <translation>Отделы</translation>
    </message>
    <message>
        <source>Скидки/Наценки</source>
        <translation>Скидки/Наценки</translation>
    </message>
    <message>
        <source>Обновить</source>
        <translation>Обновить</translation>
    </message>
    <message>
        <source>Записать</source>
        <translation>Записать</translation>
    </message>
    <message>
        <source>Setting fr to programming mode</source>
        <translation>Перевод ККТ в режим программирования</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Внимание</translation>
    </message>
    <message>
        <source>Error setting programming mode.</source>
        <translation>Ошибка перевода ККТ в режим программирования.</translation>
    </message>
</context>
<context>
    <name>CachierEditorWidget</name>
    <message>
        <source>Form</source>
        <translation>Форма</translation>
    </message>
    <message>
        <source>number</source>
        <translation>номер</translation>
    </message>
    <message>
        <source>FIO</source>
        <translation>ФИО</translation>
    </message>
    <message>
        <source>password</source>
        <translation>пароль</translation>
    </message>
    <message>
        <source>ИНН</source>
        <translation>ИНН</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Применить</translation>
    </message>
    <message>
        <source>Test reload</source>
        <translation>Перечитать</translation>
    </message>
    <message>
        <source>No cashmans loaded from KKT. Press refresh button</source>
        <translation>Кассиры не загружены из ККТ. Нажмите кнопку "Обновить"</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Подтверждение</translation>
    </message>
    <message>
        <source>You have not saved %1 cashmans. All changes to be lost. Continue?</source>
        <translation>Не сохранено кассиров: %1. Все изменения будут потеряны. Продолжить?</translation>
    </message>
    <message>
        <source>Load cashmans from KKT...</source>
        <translation>Загрузка кассиров из ККТ...</translation>
    </message>
    <message>
        <source>Sending cashmans to KKT</source>
        <translation>Запись кассиров в ККТ</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Внимание</translation>
    </message>
    <message>
        <source>No changed cashmans for sending to KKT</source>
        <translation>Нет измененных кассиров для записи в ККТ</translation>
    </message>
    <message>
        <source>Casahman fio can't be empty</source>
        <translation>ФИО кассира не может быть пустым</translation>
    </message>
    <message>
        <source>Cashman password can't be empty</source>
        <translation>Пароль кассира не может быть пустым</translation>
    </message>
    <message>
        <source>Cashman password must be 1 to 4 digits</source>
        <translation>Пароль кассира должен состоять из 1–4 цифр</translation>
    </message>
    <message>
        <source>Cashman with name '%1' already exists</source>
        <translation>Кассир с именем '%1' уже существует</translation>
    </message>
    <message>
        <source>Cashman with number '%1' already exists</source>
        <translation>Кассир с номером '%1' уже существует</translation>
    </message>
    <message>
        <source>Number</source>
        <translation>Номер</translation>
    </message>
    <message>
        <source>Fio</source>
        <translation>ФИО</translation>
    </message>
    <message>
        <source> - edited and not sent to KKT cashmans: %1</source>
        <translation> - отредактировано и не записано в ККТ кассиров: %1</translation>
    </message>
</context>
<context>
    <name>SectionsEditorWidget</name>
    <message>
        <source>Form</source>
        <translation>Форма</translation>
    </message>
    <message>
        <source>number</source>
        <translation>номер</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Наименование</translation>
    </message>
    <message>
        <source>Fiscal number</source>
        <translation>Фискальный номер</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Применить</translation>
    </message>
    <message>
        <source>No sections loaded from KKT. Press refresh</source>
        <translation>Отделы не загружены из ККТ. Нажмите "Обновить"</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Подтверждение</translation>
    </message>
    <message>
        <source>You have not saved %1 sections. All changes to be lost. Continue?</source>
        <translation>Не сохранено отделов: %1. Все изменения будут потеряны. Продолжить?</translation>
    </message>
    <message>
        <source>Load sections from KKT...</source>
        <translation>Загрузка отделов из ККТ...</translation>
    </message>
    <message>
        <source>Sending sections to KKT</source>
        <translation>Запись отделов в ККТ</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Внимание</translation>
    </message>
    <message>
        <source>No changed sections for sending to KKT</source>
        <translation>Нет измененных отделов для записи в ККТ</translation>
    </message>
    <message>
        <source>Section name can't be empty</source>
        <translation>Наименование отдела не может быть пустым</translation>
    </message>
    <message>
        <source>Section fiscal number must be from %1 to %2</source>
        <translation>Фискальный номер отдела должен быть от %1 до %2</translation>
    </message>
    <message>
        <source>Section with name '%1' already exists</source>
        <translation>Отдел с наименованием '%1' уже существует</translation>
    </message>
    <message>
        <source>Number</source>
        <translation>Номер</translation>
    </message>
    <message>
        <source> - edited and not sent to KKT sections: %1</source>
        <translation> - отредактировано и не записано в ККТ отделов: %1</translation>
    </message>
</context>
<context>
    <name>DiscountAddEditorWidget</name>
    <message>
        <source>Form</source>
        <translation>Форма</translation>
    </message>
    <message>
        <source>Номер</source>
        <translation>Номер</translation>
    </message>
    <message>
        <source>Наименование</source>
        <translation>Наименование</translation>
    </message>
    <message>
        <source>Применить</source>
        <translation>Применить</translation>
    </message>
    <message>
        <source>Для загрузки справочника нажмите кнопку "Обновить"</source>
        <translation>Для загрузки справочника нажмите кнопку "Обновить"</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
</context>
<context>
    <name>ProgrammingCommonEditorWidget</name>
    <message>
        <source>Form</source>
        <translation>Форма</translation>
    </message>
    <message>
        <source>Дата/Время</source>
        <translation>Дата/Время</translation>
    </message>
    <message>
        <source>Часовой пояс</source>
        <translation>Часовой пояс</translation>
    </message>
    <message>
        <source>dd.MM.yyyy hh:mm:ss</source>
        <translation>dd.MM.yyyy hh:mm:ss</translation>
    </message>
    <message>
        <source>Нет измененных данных для отправки ККТ</source>
        <translation>Нет измененных данных для отправки ККТ</translation>
    </message>
</context>
<context>
    <name>TestFirmvareDialog</name>
    <message>
        <source>Тестирование прошивки</source>
        <translation>Тестирование прошивки</translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>Выполнить проверку</source>
        <translation>Выполнить проверку</translation>
    </message>
</context>
<context>
    <name>TestFirmwareWidget</name>
    <message>
        <source>Form</source>
        <translation>Форма</translation>
    </message>
    <message>
        <source>IP адрес</source>
        <translation>IP адрес</translation>
    </message>
    <message>
        <source>Будет определен автоматически</source>
        <translation>Будет определен автоматически</translation>
    </message>
    <message>
        <source>Эталонная прошивка</source>
        <translation>Эталонная прошивка</translation>
    </message>
    <message>
        <source>Выбрать</source>
        <translation>Выбрать</translation>
    </message>
    <message>
        <source>Скачать прошивку с ККТ в</source>
        <translation>Скачать прошивку с ККТ в</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
</context>
<context>
    <name>UpdateInfo</name>
    <message>
        <source>Full</source>
        <translation>Полное</translation>
    </message>
    <message>
        <source>Incremental</source>
        <translation>Инкрементальное</translation>
    </message>
    <message>
        <source>Invalid</source>
        <translation>Неверное</translation>
    </message>
</context>
<context>
    <name>UpdatesHelper</name>
    <message>
        <source>Invalid data format</source>
        <translation>Неверный формат данных</translation>
    </message>
    <message>
        <source>There are not updates for your operating system</source>
        <translation>Нет обновлений для вашей операционной системы</translation>
    </message>
    <message>
        <source>There are not valid updates for your operating system</source>
        <translation>Нет корректных обновлений для вашей операционной системы</translation>
    </message>
    <message>
        <source>You have the last program version</source>
        <translation>У вас последняя версия программы</translation>
    </message>
    <message>
        <source>Invalid updates path: </source>
        <translation>Неверный путь обновлений: </translation>
    </message>
    <message>
        <source>File opening error: </source>
        <translation>Ошибка открытия файла: </translation>
    </message>
    <message>
        <source>File writing error: </source>
        <translation>Ошибка записи файла: </translation>
    </message>
    <message>
        <source>There is not updates information</source>
        <translation>Нет сведений об обновлениях</translation>
    </message>
</context>
<context>
    <name>UpdatesLoader</name>
    <message>
        <source>Updates info loading error: </source>
        <translation>Ошибка загрузки сведений об обновлениях: </translation>
    </message>
    <message>
        <source>сервер перенаправил запрос: %1</source>
        <translation>сервер перенаправил запрос: %1</translation>
    </message>
    <message>
        <source>Reply is null object</source>
        <translation>Пустой ответ сервера</translation>
    </message>
    <message>
        <source>The reply is not finished</source>
        <translation>Ответ не завершён</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Неизвестная ошибка</translation>
    </message>
    <message>
        <source>File openning error: %1 [%2]</source>
        <translation>Ошибка открытия файла: %1 [%2]</translation>
    </message>
    <message>
        <source>File writing error: %1 [%2]</source>
        <translation>Ошибка записи файла: %1 [%2]</translation>
    </message>
    <message>
        <source>Invalid file checksumm</source>
        <translation>неверная контрольная сумма файла</translation>
    </message>
    <message>
        <source>Unsupported address: %1</source>
        <translation>Неподдерживаемый адрес: %1</translation>
    </message>
    <message>
        <source>Invalid update file name: %1</source>
        <translation>Недопустимое имя файла обновления: %1</translation>
    </message>
    <message>
        <source>no data received for %1 s</source>
        <translation>нет данных в течение %1 с</translation>
    </message>
    <message>
        <source>the compressed data is damaged</source>
        <translation>сжатые данные повреждены</translation>
    </message>
    <message>
        <source>the file cannot be made runnable</source>
        <translation>файл нельзя сделать исполняемым</translation>
    </message>
    <message>
        <source>the answer is larger than %1 bytes</source>
        <translation>ответ больше %1 байт</translation>
    </message>
    <message>
        <source>not received in full within %1 s</source>
        <translation>ответ не получен целиком за %1 с</translation>
    </message>
    <message>
        <source>the answer ended after %1 of the %2 bytes announced</source>
        <translation>ответ оборвался после %1 из %2 объявленных байт</translation>
    </message>
    <message>
        <source>the file is longer than the %1 bytes declared</source>
        <translation>файл длиннее объявленных %1 байт</translation>
    </message>
    <message>
        <source>the answer unpacks to more than %1 bytes</source>
        <translation>ответ распаковывается более чем в %1 байт</translation>
    </message>
    <message>
        <source>Update file loading error: </source>
        <translation>Ошибка загрузки файла обновления: </translation>
    </message>
</context>
<context>
    <name>UpdatesCheckDialog</name>
    <message>
        <source>Form</source>
        <translation>Форма</translation>
    </message>
    <message>
        <source>Program check updates...</source>
        <translation>Программа проверяет наличие обновлений...</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>Пропустить</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Обновить</translation>
    </message>
    <message>
        <source>Check finished by timeout</source>
        <translation>Проверка завершена по тайм-ауту</translation>
    </message>
    <message>
        <source>Updates found</source>
        <translation>Найдены обновления</translation>
    </message>
    <message>
        <source>No available updates</source>
        <translation>Нет доступных обновлений</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Внимание</translation>
    </message>
    <message>
        <source>We recommend do updates. Continue to skip updates?</source>
        <translation>Рекомендуем установить обновления. Всё равно пропустить обновления?</translation>
    </message>
</context>
<context>
    <name>UpdatesDialog</name>
    <message>
        <source>Updates</source>
        <translation>Обновления</translation>
    </message>
    <message>
        <source>Changelog</source>
        <translation>Список изменений</translation>
    </message>
    <message>
        <source>Download and install</source>
        <translation>Загрузить и установить</translation>
    </message>
    <message>
        <source>Download and update</source>
        <translation>Загрузить и обновить</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Неизвестная ошибка</translation>
    </message>
    <message>
        <source>Dowload error</source>
        <translation>Ошибка загрузки</translation>
    </message>
    <message>
        <source>Unsupported update file type!</source>
        <translation>Неподдерживаемый тип файла обновления!</translation>
    </message>
    <message>
        <source>The update is not installed: the downloaded file cannot be recorded: %1</source>
        <translation>Обновление не установлено: не удалось записать сведения о загруженном файле: %1</translation>
    </message>
</context>
<context>
    <name>UpdatesModel</name>
    <message>
        <source>Version</source>
        <translation>Версия</translation>
    </message>
    <message>
        <source>Build date</source>
        <translation>Дата сборки</translation>
    </message>
    <message>
        <source>Update type</source>
        <translation>Тип обновления</translation>
    </message>
    <message>
        <source>File size, bytes</source>
        <translation>Размер файла, байт</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Описание</translation>
    </message>
</context>
<context>
    <name>RegistrationWidget</name>
    <message>
        <source>Form</source>
        <translation>Форма</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Записать</translation>
    </message>
    <message>
        <source>SendRekvs</source>
        <translation>Отправить реквизиты</translation>
    </message>
    <message>
        <source>Clear FN</source>
        <translation>Очистить ФН</translation>
    </message>
    <message>
        <source>PushButton</source>
        <translation>Кнопка</translation>
    </message>
    <message>
        <source>ADRESS_LABEL</source>
        <translation>Адрес расчетов</translation>
    </message>
    <message>
        <source>PLACE_LABEL</source>
        <translation>Место расчетов</translation>
    </message>
    <message>
        <source>Заводской номер ККТ</source>
        <translation>Заводской номер ККТ</translation>
    </message>
    <message>
        <source>Заводской номер</source>
        <translation>Заводской номер</translation>
    </message>
    <message>
        <source>Номер ФН</source>
        <translation>Номер ФН</translation>
    </message>
    <message>
        <source>Регистрация</source>
        <translation>Регистрация</translation>
    </message>
    <message>
        <source>Общие реквизиты</source>
        <translation>Общие реквизиты</translation>
    </message>
    <message>
        <source>Адрес сайта ФНС</source>
        <translation>Адрес сайта ФНС</translation>
    </message>
    <message>
        <source>Email отправителя чека</source>
        <translation>Email отправителя чека</translation>
    </message>
    <message>
        <source>Регистрационный номер ККТ</source>
        <translation>Регистрационный номер ККТ</translation>
    </message>
    <message>
        <source>Наименование пользователя</source>
        <translation>Наименование пользователя</translation>
    </message>
    <message>
        <source>ИНН пользователя</source>
        <translation>ИНН пользователя</translation>
    </message>
    <message>
        <source>Номер автомата</source>
        <translation>Номер автомата</translation>
    </message>
    <message>
        <source>Наименование ОФД</source>
        <translation>Наименование ОФД</translation>
    </message>
    <message>
        <source>ИНН ОФД</source>
        <translation>ИНН ОФД</translation>
    </message>
    <message>
        <source>Причина перерегистрации</source>
        <translation>Причина перерегистрации</translation>
    </message>
    <message>
        <source>Автономный режим</source>
        <translation>Автономный режим</translation>
    </message>
    <message>
        <source>Признак услуги</source>
        <translation>Признак услуги</translation>
    </message>
    <message>
        <source>Шифрование</source>
        <translation>Шифрование</translation>
    </message>
    <message>
        <source>Признак АС БСО</source>
        <translation>Признак АС БСО</translation>
    </message>
    <message>
        <source>Расчеты в интернет</source>
        <translation>Расчеты в интернет</translation>
    </message>
    <message>
        <source>Проведение азартных игр</source>
        <translation>Проведение азартных игр</translation>
    </message>
    <message>
        <source>Проведение лотереи</source>
        <translation>Проведение лотереи</translation>
    </message>
    <message>
        <source>Используется в составе автомата</source>
        <translation>Используется в составе автомата</translation>
    </message>
    <message>
        <source>Продажа подакцизного товара</source>
        <translation>Продажа подакцизного товара</translation>
    </message>
    <message>
        <source>Признак агента</source>
        <translation>Признак агента</translation>
    </message>
    <message>
        <source>Оказание услуг покупателю/клиенту</source>
        <translation>Оказание услуг покупателю/клиенту</translation>
    </message>
    <message>
        <source>Банковский платежный агент</source>
        <translation>Банковский платежный агент</translation>
    </message>
    <message>
        <source>Банковский платежный субагент</source>
        <translation>Банковский платежный субагент</translation>
    </message>
    <message>
        <source>Платежный агент</source>
        <translation>Платежный агент</translation>
    </message>
    <message>
        <source>Платежный субагент</source>
        <translation>Платежный субагент</translation>
    </message>
    <message>
        <source>Поверенный</source>
        <translation>Поверенный</translation>
    </message>
    <message>
        <source>Комиссионер</source>
        <translation>Комиссионер</translation>
    </message>
    <message>
        <source>Агент</source>
        <translation>Агент</translation>
    </message>
    <message>
        <source>Система налогообложения</source>
        <translation>Система налогообложения</translation>
    </message>
    <message>
        <source>Общая(традиционная)</source>
        <translation>Общая(традиционная)</translation>
    </message>
    <message>
        <source>Упрощенная</source>
        <translation>Упрощенная</translation>
    </message>
    <message>
        <source>Упрощенная(доход минус расход)</source>
        <translation>Упрощенная(доход минус расход)</translation>
    </message>
    <message>
        <source>Единый налог на вмененный доход</source>
        <translation>Единый налог на вмененный доход</translation>
    </message>
    <message>
        <source>Единый сельскохозяйственный налог</source>
        <translation>Единый сельскохозяйственный налог</translation>
    </message>
    <message>
        <source>Патентная система налогообложения</source>
        <translation>Патентная система налогообложения</translation>
    </message>
    <message>
        <source>Предварительная печать</source>
        <translation>Предварительная печать</translation>
    </message>
    <message>
        <source>Выполнить регистрацию</source>
        <translation>Выполнить регистрацию</translation>
    </message>
    <message>
        <source>Созд. рег. номер</source>
        <translation>Созд. рег. номер</translation>
    </message>
    <message>
        <source>Обновить</source>
        <translation>Обновить</translation>
    </message>
</context>
<context>
    <name>CashModeWidget</name>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>Общие реквизиты чека</source>
        <translation>Общие реквизиты чека</translation>
    </message>
    <message>
        <source>Признак расчета</source>
        <translation>Признак расчета</translation>
    </message>
    <message>
        <source>Система налогообложения</source>
        <translation>Система налогообложения</translation>
    </message>
    <message>
        <source>Доп. реквизит чека</source>
        <translation>Доп. реквизит чека</translation>
    </message>
    <message>
        <source>Доп. реквизит пользователя</source>
        <translation>Доп. реквизит пользователя</translation>
    </message>
    <message>
        <source>Наименование доп. реквизита</source>
        <translation>Наименование доп. реквизита</translation>
    </message>
    <message>
        <source>Значение доп. реквизита</source>
        <translation>Значение доп. реквизита</translation>
    </message>
    <message>
        <source>Закрыть чек с суммой</source>
        <translation>Закрыть чек с суммой</translation>
    </message>
    <message>
        <source>Отправить реквизиты</source>
        <translation>Отправить реквизиты</translation>
    </message>
    <message>
        <source>Регистрация позиции</source>
        <translation>Регистрация позиции</translation>
    </message>
    <message>
        <source>Агент и поставщик</source>
        <translation>Агент и поставщик</translation>
    </message>
    <message>
        <source>Признак агента</source>
        <translation>Признак агента</translation>
    </message>
    <message>
        <source>Сбросить</source>
        <translation>Сбросить</translation>
    </message>
    <message>
        <source>Изменить</source>
        <translation>Изменить</translation>
    </message>
    <message>
        <source>Данные агента</source>
        <translation>Данные агента</translation>
    </message>
    <message>
        <source>Поставщик</source>
        <translation>Поставщик</translation>
    </message>
    <message>
        <source>Телефон поставщика</source>
        <translation>Телефон поставщика</translation>
    </message>
    <message>
        <source>ИНН поставщика</source>
        <translation>ИНН поставщика</translation>
    </message>
    <message>
        <source>Данные позиции</source>
        <translation>Данные позиции</translation>
    </message>
    <message>
        <source>Наименование товара</source>
        <translation>Наименование товара</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>Справочник товаров</source>
        <translation>Справочник товаров</translation>
    </message>
    <message>
        <source>Цена</source>
        <translation>Цена</translation>
    </message>
    <message>
        <source>Количество</source>
        <translation>Количество</translation>
    </message>
    <message>
        <source>Комиссия</source>
        <translation>Комиссия</translation>
    </message>
    <message>
        <source>Единица измерения</source>
        <translation>Единица измерения</translation>
    </message>
    <message>
        <source>Налог</source>
        <translation>Налог</translation>
    </message>
    <message>
        <source>Секция</source>
        <translation>Секция</translation>
    </message>
    <message>
        <source>Код товарной номенклатуры</source>
        <translation>Код товарной номенклатуры</translation>
    </message>
    <message>
        <source>Способ расчета</source>
        <translation>Способ расчета</translation>
    </message>
    <message>
        <source>Предмет расчета</source>
        <translation>Предмет расчета</translation>
    </message>
    <message>
        <source>Доп. реквизит</source>
        <translation>Доп. реквизит</translation>
    </message>
    <message>
        <source>Оплата</source>
        <translation>Оплата</translation>
    </message>
    <message>
        <source>Тип оплаты</source>
        <translation>Тип оплаты</translation>
    </message>
    <message>
        <source>Сумма</source>
        <translation>Сумма</translation>
    </message>
    <message>
        <source>Чек коррекции</source>
        <translation>Чек коррекции</translation>
    </message>
    <message>
        <source>Тип коррекции</source>
        <translation>Тип коррекции</translation>
    </message>
    <message>
        <source>Основание для коррекции</source>
        <translation>Основание для коррекции</translation>
    </message>
    <message>
        <source>Основание</source>
        <translation>Основание</translation>
    </message>
    <message>
        <source>Дата документа</source>
        <translation>Дата документа</translation>
    </message>
    <message>
        <source>Номер документа</source>
        <translation>Номер документа</translation>
    </message>
    <message>
        <source>Выплата/Внесение</source>
        <translation>Выплата/Внесение</translation>
    </message>
    <message>
        <source>Наличных в кассе</source>
        <translation>Наличных в кассе</translation>
    </message>
    <message>
        <source>нет данных</source>
        <translation>нет данных</translation>
    </message>
    <message>
        <source>Обновить</source>
        <translation>Обновить</translation>
    </message>
    <message>
        <source>Сумма за смену(продажа)</source>
        <translation>Сумма за смену(продажа)</translation>
    </message>
    <message>
        <source>Сумма за смену(покупка)</source>
        <translation>Сумма за смену(покупка)</translation>
    </message>
    <message>
        <source>Сумма к внесению/выплате</source>
        <translation>Сумма к внесению/выплате</translation>
    </message>
    <message>
        <source>Открыть смену</source>
        <translation>Открыть смену</translation>
    </message>
    <message>
        <source>Открыть чек</source>
        <translation>Открыть чек</translation>
    </message>
    <message>
        <source>Отмена чека</source>
        <translation>Отмена чека</translation>
    </message>
    <message>
        <source>Отмена позиции</source>
        <translation>Отмена позиции</translation>
    </message>
    <message>
        <source>Закрыть чек</source>
        <translation>Закрыть чек</translation>
    </message>
    <message>
        <source>Закрыть смену</source>
        <translation>Закрыть смену</translation>
    </message>
    <message>
        <source>Внесение</source>
        <translation>Внесение</translation>
    </message>
    <message>
        <source>Выплата</source>
        <translation>Выплата</translation>
    </message>
    <message>
        <source>Печать последнего чека</source>
        <translation>Печать последнего чека</translation>
    </message>
</context>
<context>
    <name>OfdServerSettingsWidget</name>
    <message>
        <source>Form</source>
        <translation>Форма</translation>
    </message>
    <message>
        <source>OFD server settings</source>
        <translation>Настройки сервера ОФД</translation>
    </message>
    <message>
        <source>Not set</source>
        <translation>Не задан</translation>
    </message>
    <message>
        <source>Ethernet</source>
        <translation>Ethernet</translation>
    </message>
    <message>
        <source>WiFi</source>
        <translation>WiFi</translation>
    </message>
    <message>
        <source>GSM modem</source>
        <translation>GSM-модем</translation>
    </message>
    <message>
        <source>Channel %1</source>
        <translation>Канал %1</translation>
    </message>
    <message>
        <source>Setting KKT to programming mode</source>
        <translation>Перевод ККТ в режим программирования</translation>
    </message>
    <message>
        <source>Read OFD server settings</source>
        <translation>Чтение настроек сервера ОФД</translation>
    </message>
    <message>
        <source>Save OFD server settings</source>
        <translation>Сохранение настроек сервера ОФД</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Внимание</translation>
    </message>
    <message>
        <source>Error setting KKT to programming mode</source>
        <translation>Ошибка перевода ККТ в режим программирования</translation>
    </message>
    <message>
        <source>Eror saving params. Try again</source>
        <translation>Ошибка сохранения параметров. Попробуйте еще раз</translation>
    </message>
    <message>
        <source>Адрес сервера ОФД</source>
        <translation>Адрес сервера ОФД</translation>
    </message>
    <message>
        <source>Порт</source>
        <translation>Порт</translation>
    </message>
    <message>
        <source>Канал обмена с ОФД</source>
        <translation>Канал обмена с ОФД</translation>
    </message>
    <message>
        <source>Интервал опроса ФН на наличие сообщений для передачи ОФД</source>
        <translation>Интервал опроса ФН на наличие сообщений для передачи ОФД</translation>
    </message>
    <message>
        <source>Начальное значение URL ссылки</source>
        <translation>Начальное значение URL ссылки</translation>
    </message>
    <message>
        <source>Проверка соединения</source>
        <translation>Проверка соединения</translation>
    </message>
</context>
<context>
    <name>ServiceModeCommonWidget</name>
    <message>
        <source>Form</source>
        <translation>Форма</translation>
    </message>
    <message>
        <source>Software version</source>
        <translation>Версия ПО</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Внимание</translation>
    </message>
    <message>
        <source>Fr not connected</source>
        <translation>Нет связи с ККТ</translation>
    </message>
    <message>
        <source>Version get error: %1</source>
        <translation>Ошибка чтения версии: %1</translation>
    </message>
</context>
<context>
    <name>ServiceEthernetSettingsWidget</name>
    <message>
        <source>Form</source>
        <translation>Форма</translation>
    </message>
    <message>
        <source>Интерфейс</source>
        <translation>Интерфейс</translation>
    </message>
    <message>
        <source>Тип адреса</source>
        <translation>Тип адреса</translation>
    </message>
    <message>
        <source>Порт</source>
        <translation>Порт</translation>
    </message>
</context>
<context>
    <name>GsmModemSettingsWidget</name>
    <message>
        <source>Form</source>
        <translation>Форма</translation>
    </message>
    <message>
        <source>Точка доступа</source>
        <translation>Точка доступа</translation>
    </message>
    <message>
        <source>Например: internet</source>
        <translation>Например: internet</translation>
    </message>
    <message>
        <source>Пользователь</source>
        <translation>Пользователь</translation>
    </message>
    <message>
        <source>Пароль</source>
        <translation>Пароль</translation>
    </message>
</context>
<context>
    <name>Servicemodemsettingswidget</name>
    <message>
        <source>Form</source>
        <translation>Форма</translation>
    </message>
    <message>
        <source>Точка доступа</source>
        <translation>Точка доступа</translation>
    </message>
    <message>
        <source>Например: internet</source>
        <translation>Например: internet</translation>
    </message>
    <message>
        <source>Пин-код</source>
        <translation>Пин-код</translation>
    </message>
    <message>
        <source>Провайдер</source>
        <translation>Провайдер</translation>
    </message>
    <message>
        <source>Например: mts</source>
        <translation>Например: mts</translation>
    </message>
    <message>
        <source>Номер дозвона</source>
        <translation>Номер дозвона</translation>
    </message>
    <message>
        <source>Порт</source>
        <translation>Порт</translation>
    </message>
    <message>
        <source>Пользователь</source>
        <translation>Пользователь</translation>
    </message>
    <message>
        <source>Пароль</source>
        <translation>Пароль</translation>
    </message>
    <message>
        <source>Использовать соединение как системное</source>
        <translation>Использовать соединение как системное</translation>
    </message>
</context>
<context>
    <name>RegReasonDetailSelectDialog</name>
    <message>
        <source>Код причины перерегистрации</source>
        <translation>Код причины перерегистрации</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Ок</source>
        <translation>Ок</translation>
    </message>
</context>
<context>
    <name>ReportModeWidget</name>
    <message>
        <source>Form</source>
        <translation>Форма</translation>
    </message>
    <message>
        <source>Отчеты по ФН</source>
        <translation>Отчеты по ФН</translation>
    </message>
    <message>
        <source>Номер ФД</source>
        <translation>Номер ФД</translation>
    </message>
    <message>
        <source>Печатать ФД
по номеру</source>
        <translation>Печатать ФД
по номеру</translation>
    </message>
    <message>
        <source>Печать квитанции о получении
ФД в ОФД по номеру</source>
        <translation>Печать квитанции о получении
ФД в ОФД по номеру</translation>
    </message>
    <message>
        <source>Номер отчета о регистрации</source>
        <translation>Номер отчета о регистрации</translation>
    </message>
    <message>
        <source>Отчет о регистрации
по номеру</source>
        <translation>Отчет о регистрации
по номеру</translation>
    </message>
    <message>
        <source>Параметр</source>
        <translation>Параметр</translation>
    </message>
    <message>
        <source>Отчет о параметре
фискализации</source>
        <translation>Отчет о параметре
фискализации</translation>
    </message>
    <message>
        <source>Номер отчета</source>
        <translation>Номер отчета</translation>
    </message>
    <message>
        <source>Отчет о параметре
фискализации по номеру</source>
        <translation>Отчет о параметре
фискализации по номеру</translation>
    </message>
    <message>
        <source>Номер документа</source>
        <translation>Номер документа</translation>
    </message>
    <message>
        <source>Печать ФД в TLV
формате</source>
        <translation>Печать ФД в TLV
формате</translation>
    </message>
    <message>
        <source>Отчет о регистрации</source>
        <translation>Отчет о регистрации</translation>
    </message>
    <message>
        <source>Отчет о количестве ФД
без квитанции</source>
        <translation>Отчет о количестве ФД
без квитанции</translation>
    </message>
    <message>
        <source>Отчет об
открытии смены</source>
        <translation>Отчет об
открытии смены</translation>
    </message>
    <message>
        <source>Отчет о
закрытии смены</source>
        <translation>Отчет о
закрытии смены</translation>
    </message>
    <message>
        <source>Отчет о текущем
состоянии расчетов</source>
        <translation>Отчет о текущем
состоянии расчетов</translation>
    </message>
    <message>
        <source>Общее
гашение</source>
        <translation>Общее
гашение</translation>
    </message>
    <message>
        <source>Закрытие архива
ФН</source>
        <translation>Закрытие архива
ФН</translation>
    </message>
    <message>
        <source>Статистика по кассе</source>
        <translation>Статистика по кассе</translation>
    </message>
    <message>
        <source>Статистика по
кассе за смену(полная)</source>
        <translation>Статистика по
кассе за смену(полная)</translation>
    </message>
    <message>
        <source>Статистика по
кассе за смену(краткая)</source>
        <translation>Статистика по
кассе за смену(краткая)</translation>
    </message>
</context>
</TS>
