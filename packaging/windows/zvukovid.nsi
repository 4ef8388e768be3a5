; The Windows installer: a per-user install of the portable folder (the
; window, the batch tool and lang\) into the user's own programs folder,
; with a Start-menu entry and an uninstaller. No administrator rights are
; asked for, and the program folder stays writable by its user, as the
; program keeps its settings beside itself.
;
;   makensis -DVERSION=1.0.0 -DSOURCE_DIR=$PWD/build-win/zvukovid-windows \
;            -DOUTFILE=$PWD/build-win/Zvukovid-Setup-1.0.0.exe packaging/windows/zvukovid.nsi
;
; makensis works in this script's folder: SOURCE_DIR and OUTFILE are given
; as absolute paths.
;
; Silent use: Zvukovid-Setup-x.exe /S [/D=C:\folder] installs; the
; uninstaller's /S removes the program and keeps the settings.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!ifndef VERSION
  !error "VERSION is not defined (-DVERSION=x.y.z)"
!endif
!ifndef SOURCE_DIR
  !error "SOURCE_DIR is not defined (the portable folder)"
!endif
!ifndef OUTFILE
  !define OUTFILE "Zvukovid-Setup-${VERSION}.exe"
!endif

!define APP_NAME "Zvukovid"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Zvukovid"
!define APP_KEY "Software\Zvukovid"

Name "${APP_NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Zvukovid"
InstallDirRegKey HKCU "${APP_KEY}" "InstallDir"
BrandingText "${APP_NAME} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${APP_NAME}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "${APP_NAME} ${VERSION} Setup"
VIAddVersionKey /LANG=0 "CompanyName" "Zvukovid developers"
VIAddVersionKey /LANG=0 "LegalCopyright" "Zvukovid developers"

!include "MUI2.nsh"
!include "LogicLib.nsh"

!define MUI_ICON "../../src/app/windows/zvukovid.ico"
!define MUI_UNICON "../../src/app/windows/zvukovid.ico"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\zvukovid.exe"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The program's own language first; the user's Windows language picks.
!insertmacro MUI_LANGUAGE "SerbianLatin"
!insertmacro MUI_LANGUAGE "English"

LangString REMOVE_SETTINGS ${LANG_ENGLISH} \
  "Remove your Zvukovid settings as well (config.json, analysis_cache.json and settings.ini in $INSTDIR)?"
LangString REMOVE_SETTINGS ${LANG_SERBIANLATIN} \
  "Da li da uklonim i vaša podešavanja programa Zvukovid (config.json, analysis_cache.json i settings.ini u $INSTDIR)?"
LangString SHORTCUT_DESCRIPTION ${LANG_ENGLISH} "Louder and clearer spoken-word recordings"
LangString SHORTCUT_DESCRIPTION ${LANG_SERBIANLATIN} "Glasniji i jasniji govorni snimci"

Section "Zvukovid" SecMain
  SectionIn RO
  ; The current user's Start menu, not the shared one.
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "${SOURCE_DIR}\zvukovid.exe"
  File "${SOURCE_DIR}\zvukovid-batch.exe"
  ; The language files are the program's: an older install's are replaced whole.
  RMDir /r "$INSTDIR\lang"
  SetOutPath "$INSTDIR\lang"
  File /r "${SOURCE_DIR}\lang\*"
  SetOutPath "$INSTDIR"

  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Zvukovid.lnk" "$INSTDIR\zvukovid.exe" "" "$INSTDIR\zvukovid.exe" 0 \
    SW_SHOWNORMAL "" "$(SHORTCUT_DESCRIPTION)"

  WriteRegStr HKCU "${APP_KEY}" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Zvukovid developers"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\zvukovid.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Uninstall"
  Delete "$INSTDIR\zvukovid.exe"
  Delete "$INSTDIR\zvukovid-batch.exe"
  RMDir /r "$INSTDIR\lang"
  Delete "$SMPROGRAMS\Zvukovid.lnk"

  ; The settings are the user's: asked about, and kept when the answer is
  ; no or nobody is there to answer (a silent uninstall).
  ${If} ${FileExists} "$INSTDIR\config.json"
  ${OrIf} ${FileExists} "$INSTDIR\analysis_cache.json"
  ${OrIf} ${FileExists} "$INSTDIR\settings.ini"
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "$(REMOVE_SETTINGS)" /SD IDNO IDNO keep_settings
      Delete "$INSTDIR\config.json"
      Delete "$INSTDIR\analysis_cache.json"
      Delete "$INSTDIR\settings.ini"
    keep_settings:
  ${EndIf}

  Delete "$INSTDIR\Uninstall.exe"
  ; Only when nothing is left in it.
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "${APP_KEY}"
SectionEnd
