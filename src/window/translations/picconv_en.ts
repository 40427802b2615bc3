<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ko">
<context>
    <name>picconv</name>
    <message>
        <source>파일이름 바꾸기</source>
        <translation>Convert Pictures</translation>
    </message>
    <message>
        <source>바꾸는 조건</source>
        <translation>Conversion</translation>
    </message>
    <message>
        <source>소스파일</source>
        <translation>Source files</translation>
    </message>
    <message>
        <source>선택반전</source>
        <translation>Invert selection</translation>
    </message>
    <message>
        <source>폴더 목록</source>
        <translation>Folders</translation>
    </message>
    <message>
        <source>드라이브</source>
        <translation>Drive</translation>
    </message>
    <message>
        <source>파일 목록</source>
        <translation>Files</translation>
    </message>
    <message>
        <source>파일 종류</source>
        <translation>File pattern</translation>
    </message>
    <message>
        <source>만든 사람의 홈페이지</source>
        <translation>Maker&apos;s web page</translation>
    </message>
    <message>
        <source>이 파일까지 하고 멈춥니다</source>
        <translation>stopping after this file</translation>
    </message>
    <message>
        <source>%1에서 멈췄습니다</source>
        <translation>stopped at %1</translation>
    </message>
</context>
</TS>
