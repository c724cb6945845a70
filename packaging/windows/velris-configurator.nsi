; The configurator's installer for 64-bit Windows: a per-user setup, with no administrator rights,
; into %LOCALAPPDATA%\Programs, with a Start-menu shortcut, a desktop one if wanted, and an
; uninstaller listed in "Apps and features". /S installs silently, /D=<folder> (last, unquoted)
; elsewhere; uninstall.exe /S removes it silently.
;
; scripts/windows.sh builds it from the folder the zip is packed from, with Debian's makensis:
;   makensis -INPUTCHARSET UTF8 -DVERSION=1.0.0 -DFILE_VERSION=1.0.0.0 \
;       -DNAME="Velris-M Configurator" -DCOMMENT=<the desktop entry's Comment[ru]> \
;       -DPUBLISHER=<the copyright holder> -DCOPYRIGHT=<the copyright line> \
;       -DSOURCE=<the folder> -DFILES=<files.nsh> -DICON=<.ico> -DWIZARD_BITMAP=<164x314 .bmp> \
;       -DOUTFILE=<setup.exe> packaging/windows/velris-configurator.nsi
; FILES defines the macros InstallFiles (File lines, relative to SOURCE) and RemoveFiles (a Delete
; line for each of those files, then RMDir for their subfolders), both made from that folder's
; listing, so the uninstaller removes by name exactly what was installed.

; wine64 runs no 32-bit program, and the configurator is 64-bit only anyway.
Target amd64-unicode

!macro Require NAME
    !ifndef ${NAME}
        !error "${NAME} is not defined; scripts/windows.sh builds the installer"
    !endif
!macroend
!insertmacro Require VERSION
!insertmacro Require FILE_VERSION
!insertmacro Require NAME
!insertmacro Require COMMENT
!insertmacro Require PUBLISHER
!insertmacro Require COPYRIGHT
!insertmacro Require SOURCE
!insertmacro Require FILES
!insertmacro Require ICON
!insertmacro Require WIZARD_BITMAP
!insertmacro Require OUTFILE

!define PROGRAM "velris-configurator.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${NAME}"

!include MUI2.nsh
!include LogicLib.nsh
!include Sections.nsh
!include "${FILES}"

Name "${NAME}"
Caption "Установка конфигуратора ЛОРК $\"Велрис-М$\" ${VERSION}"
UninstallCaption "Удаление конфигуратора ЛОРК $\"Велрис-М$\""
BrandingText "${NAME} ${VERSION}"
OutFile "${OUTFILE}"
SetCompressor /SOLID lzma
SetCompressorDictSize 32
ManifestDPIAware true

; Only the user's own folders and registry: no UAC prompt, and it works for those who have no
; administrator rights. An earlier installation's folder comes first; /D= overrides both.
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\${NAME}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"

VIProductVersion "${FILE_VERSION}"
VIFileVersion "${FILE_VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${WIZARD_BITMAP}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC

!define MUI_WELCOMEPAGE_TITLE "Установка конфигуратора ЛОРК $\"Велрис-М$\""
!define MUI_WELCOMEPAGE_TEXT "Мастер установит конфигуратор ЛОРК $\"Велрис-М$\" ${VERSION}: \
    программу для чтения и записи настроек прибора через COM-порт.$\r$\n$\r$\n\
    Программа ставится только для вас, в вашу папку пользователя, поэтому права администратора \
    не нужны.$\r$\n$\r$\n$_CLICK"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "Конфигуратор установлен. В меню $\"Пуск$\" его ярлык называется \
    $\"${NAME}$\".$\r$\n$\r$\nНажмите кнопку $\"Готово$\", чтобы закрыть мастер."
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAM}"
!define MUI_FINISHPAGE_RUN_TEXT "Запустить программу"
!define MUI_FINISHPAGE_LINK "Прочитать README.txt: как найти номер COM-порта"
!define MUI_FINISHPAGE_LINK_LOCATION "$INSTDIR\README.txt"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Russian"

VIAddVersionKey /LANG=${LANG_RUSSIAN} "ProductName" "Велрис-М"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "FileDescription" \
    "Установка конфигуратора ЛОРК $\"Велрис-М$\""
VIAddVersionKey /LANG=${LANG_RUSSIAN} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "LegalCopyright" "${COPYRIGHT}"

; Files of a running program cannot be replaced or removed: the user is asked to close it. A
; silent run stops instead (exit code 2). The folder is on the stack.
!macro EnsureClosed UN
    Function ${UN}EnsureClosed
        Exch $R9
        Push $R8
        ${If} ${FileExists} "$R9\${PROGRAM}"
        retry:
            ; Windows refuses to open a running program's file for writing.
            ClearErrors
            FileOpen $R8 "$R9\${PROGRAM}" a
            ${If} ${Errors}
                MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Конфигуратор запущен из папки$\r$\n\
                    $R9$\r$\n$\r$\nЗакройте его и попробуйте снова." /SD IDCANCEL IDRETRY retry
                Abort "Конфигуратор запущен: закройте его и запустите мастер снова."
            ${EndIf}
            FileClose $R8
        ${EndIf}
        Pop $R8
        Pop $R9
    FunctionEnd
!macroend
!insertmacro EnsureClosed ""
!insertmacro EnsureClosed "un."

; An earlier installation goes first, with its own uninstaller, which knows its own files; run in
; place (_?=), it waits here and is deleted after.
Function RemoveEarlier
    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 == ""
    ${OrIfNot} ${FileExists} "$0\uninstall.exe"
        Return
    ${EndIf}
    Push $0
    Call EnsureClosed
    DetailPrint "Удаление прежней версии из $0"
    ExecWait `"$0\uninstall.exe" /S _?=$0` $1
    ${If} $1 != 0
        DetailPrint "Прежняя версия удалена не полностью (код $1)"
    ${EndIf}
    Delete "$0\uninstall.exe"
    RMDir "$0"
FunctionEnd

Section "Конфигуратор ЛОРК $\"Велрис-М$\"" SecProgram
    SectionIn RO
    Push $INSTDIR
    Call EnsureClosed
    Call RemoveEarlier

    !insertmacro InstallFiles
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\${PROGRAM}" "" "$INSTDIR\${PROGRAM}" 0 \
        SW_SHOWNORMAL "" `${COMMENT}`

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" `"$INSTDIR\uninstall.exe"`
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" `"$INSTDIR\uninstall.exe" /S`
    SectionGetSize ${SecProgram} $0
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Ярлык на Рабочем столе" SecDesktop
    CreateShortcut "$DESKTOP\${NAME}.lnk" "$INSTDIR\${PROGRAM}" "" "$INSTDIR\${PROGRAM}" 0 \
        SW_SHOWNORMAL "" `${COMMENT}`
SectionEnd

Function .onInit
    ; Over an installation that had no desktop shortcut, none is offered by default.
    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 != ""
    ${AndIfNot} ${FileExists} "$DESKTOP\${NAME}.lnk"
        !insertmacro UnselectSection ${SecDesktop}
    ${EndIf}
FunctionEnd

; Only what the installer put there, by name; the folder goes if nothing else is left in it.
Section Uninstall
    Push $INSTDIR
    Call un.EnsureClosed
    Delete "$SMPROGRAMS\${NAME}.lnk"
    Delete "$DESKTOP\${NAME}.lnk"
    !insertmacro RemoveFiles
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
