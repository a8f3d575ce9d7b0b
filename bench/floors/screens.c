/* The screens the bench's sessions show around their jobs, as tkcfg writes
 * them for the bench's record (host directory C:\LORD): the floors write
 * the same bytes, so that their output costs what tkcfg's does. */
#include "floor.h"

const char kMainMenu[] =
    "\033[1;33mTamberlyn Tavern Configuration 3.0\r\n"
    "\033[0;34m-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-\r\n"
    "\r\n"
    "  \033[0;32m(\033[0;35mA\033[0;32m)dd \033[1;33mTamberlyn "
    "Tavern\033[0;32m to 3RDPARTY.DAT\r\n"
    "  \033[0;32m(\033[0;35mL\033[0;32m)ord Directory (Currently "
    "\033[1;36mC:\\LORD\\\033[0;32m)\r\n"
    "  \033[0;32m(\033[0;35mC\033[0;32m) VOVivi Dir.  (Currently "
    "\033[1;36mC:\\LORD\\VOVIVI\\\033[0;32m)\r\n"
    "  \033[0;32m(\033[0;35mG\033[0;32m)ame Options\r\n"
    "\r\n"
    "  \033[0;32m(\033[0;31mU\033[0;32m)\033[0;31mnInstall VOVivi "
    "\033[1;37m:~(  <why?>\r\n"
    "\r\n"
    "  \033[0;32m(\033[1;32mQ\033[0;32m)uit\r\n"
    "\r\n"
    "\033[1;32mYour choice, warrior:\033[1;37m ";

const char kFarewell[] =
    "\033[0;32mThanks for using \033[1;33mTamberlyn "
    "Tavern\033[0;31m!!!\033[0;37m\r\n"
    "\r\n"
    "\033[0;36mThe Tamberlyn Tavern is an add-on for LORD, the bulletin-board "
    "door\r\n"
    "\033[0;36mgame. Your players will find it in the woods, as the Old Man "
    "did.\r\n"
    "\r\n"
    "\033[0;32mMore add-ons, IGMs and utilities for LORD are found in the "
    "file\r\n"
    "\033[0;32mareas of the support boards and in the usual BBS archives.\r\n"
    "\r\n"
    "\033[0;32mKeep 3RDPARTY.DAT, LOGNOW.TXT and BAR.TXT in the game's "
    "directory;\r\n"
    "\033[0;32mthis utility installs and removes its entry there for you.\r\n"
    "\r\n"
    "\033[0;35mQuestions, ideas or bug reports are welcome on the support "
    "boards.\r\n"
    "\r\n"
    "\033[1;32mGood gaming, warrior!\r\n"
    "\033[0m";
