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
        <source>RAM test started</source>
        <translation>Тест ОЗУ начат</translation>
    </message>
    <message>
        <source>%1
RAM test...</source>
        <translation>%1
Тест ОЗУ...</translation>
    </message>
    <message>
        <source>%1
RAM test finished. RAM is OK</source>
        <translation>%1
Тест ОЗУ завершён. ОЗУ исправно</translation>
    </message>
    <message>
        <source>%1
Flash test started</source>
        <translation>%1
Тест флеш-памяти начат</translation>
    </message>
    <message>
        <source>%1
Flash test...</source>
        <translation>%1
Тест флеш-памяти...</translation>
    </message>
    <message>
        <source>%1
Flash test finished. Flash is OK</source>
        <translation>%1
Тест флеш-памяти завершён. Флеш-память исправна</translation>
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
</context>
<context>
    <name>TestConnectionButton</name>
    <message>
        <source>Form</source>
        <translation>Форма</translation>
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
</context>
<context>
    <name>ServiceFrStateWidget</name>
    <message>
        <source>GetStateOnly</source>
        <translation>Только состояние</translation>
    </message>
</context>
</TS>
