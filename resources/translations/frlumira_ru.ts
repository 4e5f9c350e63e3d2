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
</TS>
