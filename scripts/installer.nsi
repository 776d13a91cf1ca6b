; The Windows installer of the 64-bit programs, made by scripts/package:
;
;   makensis -DVERSION=0.1 -DVERSION_NUMBERS=0.1.0.0 -DFILES=files.nsh
;            -DICON=app/icons/kvbstats.ico -DOUTFILE=setup.exe scripts/installer.nsi
;
; FILES defines the macros KvbInstallFiles and KvbRemoveFiles, written from the
; staged programs and examples, so that the uninstaller removes exactly what
; was installed and never a file of the user's.
;
; It installs for the current user (HKCU, the user's own Programs folder, no
; administrator needed) unless installing for all users is chosen on the first
; page or with /AllUsers (HKLM, Program Files). Silent: /S [/AllUsers] [/D=DIR].
; The uninstaller removes the programs, the Start-menu entries, the .kvb
; association (the extension's default only while it is still ours) and the
; "Apps & features" entry.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true

!define PRODUCT "KVBstats"
!define PROGID "KVBstats.Catalogue"
!define CONTENT_TYPE "application/x-kvb-catalogue"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KVBstats"
!define EXPLORER_LINK "$SMPROGRAMS\KVBstats Explorer.lnk"
!define STATISTICS_LINK "$SMPROGRAMS\KVBstats.lnk"

!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_INSTALLMODE_DEFAULT_CURRENTUSER
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "${PRODUCT}"
; An installation again goes where the last one went, in its mode.
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallLocation"
!include MultiUser.nsh
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include "${FILES}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION_NUMBERS}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey "CompanyName" "${PRODUCT}"
VIAddVersionKey "LegalCopyright" "${PRODUCT}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\kvbexplore.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start the KVBstats Explorer"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The install mode sets a default folder over the one given with /D=, which
; is kept.
!macro KvbInitMode INIT
  StrCpy $0 $INSTDIR
  !insertmacro ${INIT}
  ${If} $0 != ""
    StrCpy $INSTDIR $0
  ${EndIf}
!macroend

Function .onInit
  !insertmacro KvbInitMode MULTIUSER_INIT
FunctionEnd

Function un.onInit
  !insertmacro KvbInitMode MULTIUSER_UNINIT
FunctionEnd

!macro KvbAssociationsChanged
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'  ; SHCNE_ASSOCCHANGED
!macroend

Section
  !insertmacro KvbInstallFiles
  WriteUninstaller "$INSTDIR\uninstall.exe"

  SetOutPath "$INSTDIR"  ; the shortcuts' working folder
  CreateShortcut "${EXPLORER_LINK}" "$INSTDIR\kvbexplore.exe" "" "$INSTDIR\kvbexplore.exe" 0 \
      SW_SHOWNORMAL "" "Disc catalogues as a tree with sizes, charts and a treemap"
  CreateShortcut "${STATISTICS_LINK}" "$INSTDIR\kvbstats.exe" "" "$INSTDIR\kvbstats.exe" 0 \
      SW_SHOWNORMAL "" "Statistics of disc-catalogue data sets"

  ; .kvb opens in the explorer: a ProgID of our own, offered in "Open with"
  ; always, and made the default only where no other program has the type.
  WriteRegStr SHCTX "Software\Classes\${PROGID}" "" "Disc catalogue"
  WriteRegStr SHCTX "Software\Classes\${PROGID}\DefaultIcon" "" "$INSTDIR\kvbexplore.exe,0"
  WriteRegStr SHCTX "Software\Classes\${PROGID}\shell\open\command" "" '"$INSTDIR\kvbexplore.exe" "%1"'
  WriteRegNone SHCTX "Software\Classes\.kvb\OpenWithProgids" "${PROGID}"
  ReadRegStr $0 SHCTX "Software\Classes\.kvb" ""
  ${If} $0 == ""
    WriteRegStr SHCTX "Software\Classes\.kvb" "" "${PROGID}"
  ${EndIf}
  ReadRegStr $0 SHCTX "Software\Classes\.kvb" "Content Type"
  ${If} $0 == ""
    WriteRegStr SHCTX "Software\Classes\.kvb" "Content Type" "${CONTENT_TYPE}"
  ${EndIf}
  WriteRegStr SHCTX "Software\Classes\MIME\Database\Content Type\${CONTENT_TYPE}" "Extension" ".kvb"
  WriteRegStr SHCTX "Software\Classes\Applications\kvbexplore.exe" "FriendlyAppName" "KVBstats Explorer"
  WriteRegNone SHCTX "Software\Classes\Applications\kvbexplore.exe\SupportedTypes" ".kvb"
  !insertmacro KvbAssociationsChanged

  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kvbexplore.exe,0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" \
      '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" \
      '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section Uninstall
  Delete "${EXPLORER_LINK}"
  Delete "${STATISTICS_LINK}"

  DeleteRegKey SHCTX "Software\Classes\${PROGID}"
  DeleteRegValue SHCTX "Software\Classes\.kvb\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty SHCTX "Software\Classes\.kvb\OpenWithProgids"
  ReadRegStr $0 SHCTX "Software\Classes\.kvb" ""
  ${If} $0 == "${PROGID}"
    DeleteRegValue SHCTX "Software\Classes\.kvb" ""
  ${EndIf}
  ReadRegStr $0 SHCTX "Software\Classes\.kvb" "Content Type"
  ${If} $0 == "${CONTENT_TYPE}"
    DeleteRegValue SHCTX "Software\Classes\.kvb" "Content Type"
  ${EndIf}
  DeleteRegKey /ifempty SHCTX "Software\Classes\.kvb"
  DeleteRegKey SHCTX "Software\Classes\MIME\Database\Content Type\${CONTENT_TYPE}"
  DeleteRegKey SHCTX "Software\Classes\Applications\kvbexplore.exe"
  !insertmacro KvbAssociationsChanged
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"

  !insertmacro KvbRemoveFiles
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: a folder holding files of the user's stays.
  RMDir "$INSTDIR"
SectionEnd
