// The set's texts in its five languages (UK, FR, DE, SP, IT): every text the front end's states,
// menus, key hints, pages and the first mission look up. They are written here in UTF-8 and
// stored as Latin-1, a byte a character: the game reads a text's bytes and looks each one up as
// a glyph of the font.
#include "contentset.h"

#include <string>

namespace
{
// One row of the table: an id and its wording in each language. It holds plain pointers to string
// literals, which last as long as the program, so rows need no constructor and nothing frees them.
// ContentTextIds walks the rows to list the ids, and ContentText walks them again to find one row
// and pick a single wording from it.
struct Words
{
    // The key callers look up, compared character for character and with case, so it must match
    // the requested id exactly. Nothing checks that ids differ: were one written twice,
    // ContentTextIds would list it twice while ContentText would give the first row's wording both
    // times, and the second row would never be reached.
    const char* id;
    // UTF-8 wordings indexed by language, in the order UK, FR, DE, SP, IT, so text[2] is the
    // German one. That order has to agree with ContentLanguages(), whose index callers pass in.
    // Give all five in each row: with fewer, the rest are null pointers, which Latin1 would read
    // through. A comma left out between two literals does the same quietly, because C++ joins
    // adjacent literals into one; the Italian text of TX_W1_STORY_TXT uses that joining on purpose
    // to break a long line.
    const char* text[5];
};

// Menu labels stay short: a framed menu is as wide as its widest label.
const Words kWords[] = {
    // ---- Intro, key hints, confirmations ----
    {"TX_DEMO_ENTER_TXT", {"Press Enter", "Appuyez sur Entrée", "Eingabe drücken", "Pulse Intro", "Premi Invio"}},
    {"TX_CONFIRM_TXT", {"Keep this mode?", "Garder ce mode ?", "Modus behalten?", "¿Mantener modo?", "Tenere modo?"}},
    {"TX_SAVE_TXT", {"Save the game?", "Sauvegarder ?", "Spiel speichern?", "¿Guardar partida?", "Salvare?"}},
    {"TX_NOT_SAVE_TXT",
     {"Go on without saving?", "Continuer sans sauver ?", "Ohne Speichern weiter?", "¿Seguir sin guardar?",
      "Senza salvare?"}},
    {"TX_SHOOT_HELPER_TXT", {"Aim assist", "Aide à la visée", "Zielhilfe", "Ayuda de puntería", "Aiuto mira"}},
    {"TX_FOCUS_TXT", {"Choose", "Choisir", "Wählen", "Elegir", "Scegli"}},
    {"TX_NEXT_TXT", {"Next", "Suivant", "Weiter", "Siguiente", "Avanti"}},
    {"TX_VALIDATE_TXT", {"Select", "Valider", "Bestätigen", "Aceptar", "Conferma"}},
    // The credits roll a line per line feed; an empty line is a gap in the roll.
    {"TX_FRONTEND_CREDITS_TXT",
     {"Velmoran\n\nA small team's game\n\nThank you for playing",
      "Velmoran\n\nUn jeu d'une petite équipe\n\nMerci d'avoir joué",
      "Velmoran\n\nEin Spiel eines kleinen Teams\n\nDanke fürs Spielen",
      "Velmoran\n\nUn juego de un equipo pequeño\n\nGracias por jugar",
      "Velmoran\n\nUn gioco di una piccola squadra\n\nGrazie per aver giocato"}},
    {"TX_WX_OBJECTIVES_TXT", {"Objective:", "Objectif :", "Ziel:", "Objetivo:", "Obiettivo:"}},

    // ---- Main menu, difficulty, pause, confirmations ----
    {"TX_MENU_MAIN_MENU_TXT", {"Main menu", "Menu principal", "Hauptmenü", "Menú principal", "Menu principale"}},
    {"TX_MENU_MAIN_NEW_TXT", {"New game", "Nouvelle partie", "Neues Spiel", "Nueva partida", "Nuova partita"}},
    {"TX_MENU_MAIN_LOAD_TXT", {"Load game", "Charger", "Laden", "Cargar", "Carica"}},
    {"TX_MENU_MAIN_OPTIONS_TXT", {"Options", "Options", "Optionen", "Opciones", "Opzioni"}},
    {"TX_MENU_MAIN_QUIT_TXT", {"Quit", "Quitter", "Beenden", "Salir", "Esci"}},
    {"TX_MENU_DIFFICULTY_TXT", {"Difficulty", "Difficulté", "Schwierigkeit", "Dificultad", "Difficoltà"}},
    {"TX_MENU_DIFFICULTY_EASY_TXT", {"Easy", "Facile", "Leicht", "Fácil", "Facile"}},
    {"TX_MENU_DIFFICULTY_NORMAL_TXT", {"Normal", "Normal", "Normal", "Normal", "Normale"}},
    {"TX_MENU_DIFFICULTY_HARD_TXT", {"Hard", "Difficile", "Schwer", "Difícil", "Difficile"}},
    {"TX_MENU_PAUSE_CONTINUE_TXT", {"Continue", "Continuer", "Weiter", "Continuar", "Continua"}},
    {"TX_MENU_PAUSE_RETRY_TXT", {"Retry", "Recommencer", "Neu starten", "Reintentar", "Riprova"}},
    {"TX_MENU_PAUSE_QUIT_TXT", {"Quit", "Quitter", "Beenden", "Salir", "Esci"}},
    {"TX_MENU_PAUSE_YES_TXT", {"Yes", "Oui", "Ja", "Sí", "Sì"}},
    {"TX_MENU_PAUSE_NO_TXT", {"No", "Non", "Nein", "No", "No"}},
    {"TX_MENU_CONFIRM_YES_TXT", {"Yes", "Oui", "Ja", "Sí", "Sì"}},
    {"TX_MENU_CONFIRM_NO_TXT", {"No", "Non", "Nein", "No", "No"}},
    {"TX_MENU_COMMON_BACK_TXT", {"Back", "Retour", "Zurück", "Volver", "Indietro"}},
    {"TX_MENU_COMMON_BACK_TO_MAIN_TXT",
     {"Back to the main menu?", "Retour au menu ?", "Zum Hauptmenü?", "¿Volver al menú?", "Tornare al menu?"}},
    {"TX_MENU_PLAY_VOZUV_TXT",
     {"Play as Vozuv?", "Jouer Vozuv ?", "Als Vozuv spielen?", "¿Jugar con Vozuv?", "Giocare con Vozuv?"}},
    {"TX_MENU_ABORT_MISSION_TXT",
     {"Abandon mission", "Abandonner", "Mission abbrechen", "Abandonar misión", "Abbandona missione"}},
    {"TX_MENU_GAMEOVER_HERO_IS_DEAD_TXT",
     {"You are dead", "Vous êtes mort", "Du bist gefallen", "Has muerto", "Sei morto"}},
    {"TX_MENU_GAMEOVER_VOZUV_TXT",
     {"Vozuv has fallen", "Vozuv est tombé", "Vozuv ist gefallen", "Vozuv ha caído", "Vozuv è caduto"}},

    // ---- Options pages ----
    {"TX_MENU_VIDEO_OPTIONS_TXT", {"Video", "Vidéo", "Grafik", "Vídeo", "Video"}},
    {"TX_MENU_VIDEO_RESOLUTION_TXT", {"Resolution", "Résolution", "Auflösung", "Resolución", "Risoluzione"}},
    {"TX_MENU_VIDEO_COLOR_TXT", {"Colours", "Couleurs", "Farbtiefe", "Colores", "Colori"}},
    {"TX_MENU_VIDEO_FULLSCREEN_TXT", {"Full screen", "Plein écran", "Vollbild", "Pantalla completa", "Schermo intero"}},
    {"TX_MENU_VIDEO_APPLY_TXT", {"Apply", "Appliquer", "Anwenden", "Aplicar", "Applica"}},
    {"TX_MENU_OPTIONS_AUDIO_TXT", {"Sound", "Son", "Ton", "Sonido", "Audio"}},
    {"TX_MENU_OPTIONS_MUSIC_TXT", {"Music", "Musique", "Musik", "Música", "Musica"}},
    {"TX_MENU_OPTIONS_SOUND_TXT", {"Effects", "Effets", "Effekte", "Efectos", "Effetti"}},
    {"TX_MENU_OPTIONS_CONTROLS_TXT", {"Controls", "Commandes", "Steuerung", "Controles", "Comandi"}},
    {"TX_MENU_OPTIONS_MOUSE_TXT", {"Mouse speed", "Souris", "Maustempo", "Ratón", "Mouse"}},
    {"TX_MENU_OPTIONS_AXE_X_TXT", {"Invert X", "Inverser X", "X umkehren", "Invertir X", "Inverti X"}},
    {"TX_MENU_OPTIONS_AXE_Y_TXT", {"Invert Y", "Inverser Y", "Y umkehren", "Invertir Y", "Inverti Y"}},
    {"TX_MENU_CHEAT_UNLIMITED_TXT",
     {"Unlimited ammo", "Munitions infinies", "Endlos Munition", "Munición infinita", "Munizioni infinite"}},

    // ---- Saves ----
    // A save card's texts stand on one line of a frame 0.28 wide: 13 letters at most.
    {"TX_MENU_SAVE_NEW_FILE_TXT", {"New save", "Sauvegarde", "Neuer Stand", "Nueva partida", "Nuova partita"}},
    {"TX_MENU_SAVE_LOAD_SELECT_TXT",
     {"Choose a save", "Choisissez une sauvegarde", "Spielstand wählen", "Elige una partida", "Scegli un salvataggio"}},
    {"TX_MENU_SAVE_LOAD_RETRY_TXT", {"Try again", "Réessayer", "Nochmal versuchen", "Reintentar", "Riprova"}},
    {"TX_M5_1_2_TXT",
     {"Overwrite this save?", "Écraser cette sauvegarde ?", "Spielstand überschreiben?", "¿Sobrescribir partida?",
      "Sovrascrivere?"}},
    {"TX_M5_1_3_TXT", {"Game saved", "Partie sauvegardée", "Spiel gespeichert", "Partida guardada", "Partita salvata"}},
    {"TX_M5_1_4_TXT", {"Save here?", "Sauvegarder ici ?", "Hier speichern?", "¿Guardar aquí?", "Salvare qui?"}},
    {"TX_M6_0_8_TXT", {"Game loaded", "Partie chargée", "Spiel geladen", "Partida cargada", "Partita caricata"}},
    {"TX_M6_0_9_TXT",
     {"Load this game?", "Charger cette partie ?", "Diesen Stand laden?", "¿Cargar esta partida?",
      "Caricare questa partita?"}},
    {"TX_PCM5_0_9_TXT",
     {"The game could not be saved", "Sauvegarde impossible", "Speichern fehlgeschlagen", "No se pudo guardar",
      "Salvataggio non riuscito"}},
    {"TX_PCM6_0_2_TXT",
     {"No saved game", "Aucune sauvegarde", "Kein Spielstand", "No hay partidas", "Nessun salvataggio"}},
    {"TX_PCM6_0_7_TXT",
     {"The save could not be loaded", "Chargement impossible", "Laden fehlgeschlagen", "No se pudo cargar",
      "Caricamento non riuscito"}},

    // ---- The campaign ----
    {"TX_MISSION_UNPLAYABLE_TXT",
     {"This mission cannot be played: its content is missing.",
      "Cette mission ne peut pas être jouée : son contenu manque.",
      "Diese Mission kann nicht gespielt werden: ihr Inhalt fehlt.",
      "Esta misión no se puede jugar: falta su contenido.",
      "Impossibile giocare questa missione: manca il suo contenuto."}},
    // The campaign map frames a name in five tiles at the text height 0.04: seven letters at most.
    {"TX_MISSION1_NAME_TXT", {"Farm", "Ferme", "Hof", "Granja", "Cascina"}},
    {"TX_MISSION2_NAME_TXT", {"Bridge", "Pont", "Brücke", "Puente", "Ponte"}},
    {"TX_MISSION3_NAME_TXT", {"Village", "Village", "Dorf", "Pueblo", "Borgo"}},
    {"TX_MISSION4_NAME_TXT", {"Forest", "Forêt", "Wald", "Bosque", "Foresta"}},
    {"TX_MISSION5_NAME_TXT", {"Depot", "Dépôt", "Depot", "Almacén", "Deposito"}},
    {"TX_MISSION6_NAME_TXT", {"Fort", "Fort", "Festung", "Fuerte", "Forte"}},
    {"TX_MISSION7_NAME_TXT", {"Harbour", "Port", "Hafen", "Puerto", "Porto"}},
    {"TX_MISSION1_TITLE_TXT",
     {"Behind the lines", "Derrière les lignes", "Hinter den Linien", "Tras las líneas", "Dietro le linee"}},
    {"TX_MISSION2_TITLE_TXT",
     {"Across the river", "De l'autre rive", "Über den Fluss", "Al otro lado del río", "Oltre il fiume"}},
    {"TX_MISSION3_TITLE_TXT",
     {"Streets of stone", "Rues de pierre", "Steinerne Gassen", "Calles de piedra", "Strade di pietra"}},
    {"TX_MISSION4_TITLE_TXT", {"Among the pines", "Parmi les pins", "Unter Kiefern", "Entre los pinos", "Tra i pini"}},
    {"TX_MISSION5_TITLE_TXT",
     {"Fuel and fire", "Essence et feu", "Benzin und Feuer", "Combustible y fuego", "Benzina e fuoco"}},
    {"TX_MISSION6_TITLE_TXT",
     {"Walls of the north", "Murs du nord", "Mauern im Norden", "Muros del norte", "Mura del nord"}},
    {"TX_MISSION7_TITLE_TXT",
     {"Last crossing", "Dernière traversée", "Letzte Überfahrt", "Última travesía", "Ultima traversata"}},
    {"TX_W1_STORY_TXT",
     {"Autumn night. Cut off from your unit, reach the old farmhouse and silence its guard before dawn.",
      "Nuit d'automne. Coupé de votre unité, atteignez la vieille ferme et neutralisez son garde avant l'aube.",
      "Herbstnacht. Von der Einheit getrennt, erreiche den alten Hof und schalte die Wache vor dem Morgen aus.",
      "Noche de otoño. Separado de tu unidad, llega a la vieja granja y neutraliza al guardia antes del alba.",
      "Notte d'autunno. Separato dalla tua unità, raggiungi la vecchia fattoria e neutralizza la guardia prima "
      "dell'alba."}},
    {"TX_W2_STORY_TXT",
     {"The only bridge for miles is guarded. Cross it before the convoy comes.",
      "Le seul pont de la région est gardé. Traversez-le avant le convoi.",
      "Die einzige Brücke weit und breit wird bewacht. Überquere sie vor dem Konvoi.",
      "El único puente en millas está vigilado. Crúzalo antes del convoy.",
      "L'unico ponte per miglia è sorvegliato. Attraversalo prima del convoglio."}},
    {"TX_W3_STORY_TXT",
     {"A village held street by street. Find the radio and call for help.",
      "Un village tenu rue par rue. Trouvez la radio et appelez des renforts.",
      "Ein Dorf, Gasse um Gasse besetzt. Finde das Funkgerät und rufe Hilfe.",
      "Un pueblo tomado calle a calle. Encuentra la radio y pide ayuda.",
      "Un villaggio tenuto strada per strada. Trova la radio e chiama aiuto."}},
    {"TX_W4_STORY_TXT",
     {"Patrols sweep the forest. Slip through to the clearing unseen.",
      "Des patrouilles fouillent la forêt. Gagnez la clairière sans être vu.",
      "Patrouillen durchkämmen den Wald. Erreiche ungesehen die Lichtung.",
      "Las patrullas rastrean el bosque. Llega al claro sin ser visto.",
      "Le pattuglie setacciano la foresta. Raggiungi la radura senza farti vedere."}},
    {"TX_W5_STORY_TXT",
     {"The fuel depot feeds the whole front. It must burn tonight.",
      "Le dépôt de carburant nourrit tout le front. Il doit brûler cette nuit.",
      "Das Treibstoffdepot versorgt die ganze Front. Es muss heute Nacht brennen.",
      "El depósito abastece a todo el frente. Debe arder esta noche.",
      "Il deposito rifornisce tutto il fronte. Deve bruciare stanotte."}},
    {"TX_W6_STORY_TXT",
     {"The old fort guards the coast road. Open its gate from inside.",
      "Le vieux fort garde la route côtière. Ouvrez sa porte de l'intérieur.",
      "Die alte Festung bewacht die Küstenstraße. Öffne ihr Tor von innen.",
      "El viejo fuerte vigila la carretera. Abre su puerta desde dentro.",
      "Il vecchio forte sorveglia la strada costiera. Apri il cancello da dentro."}},
    {"TX_W7_STORY_TXT",
     {"One boat leaves before sunrise. Be on it.", "Un bateau part avant l'aube. Soyez à bord.",
      "Ein Boot legt vor Sonnenaufgang ab. Sei an Bord.", "Un barco sale antes del alba. Sube a bordo.",
      "Una barca parte prima dell'alba. Sali a bordo."}},

    // ---- Weapons ----
    {"TX_WEP_COLT_NAME_TXT", {"Pistol", "Pistolet", "Pistole", "Pistola", "Pistola"}},
    {"TX_WEP_GARAND_NAME_TXT", {"Rifle", "Fusil", "Gewehr", "Fusil", "Fucile"}},
    {"TX_WEP_KNIFE_NAME_TXT", {"Knife", "Couteau", "Messer", "Cuchillo", "Coltello"}},
    {"TX_WEP_MAUSER_NAME_TXT",
     {"Bolt rifle", "Fusil à verrou", "Repetiergewehr", "Fusil de cerrojo", "Fucile a otturatore"}},
    {"TX_WEP_MG42_NAME_TXT", {"Machine gun", "Mitrailleuse", "Maschinengewehr", "Ametralladora", "Mitragliatrice"}},
    {"TX_WEP_MP40_NAME_TXT", {"Submachine gun", "Pistolet-mitrailleur", "Maschinenpistole", "Subfusil", "Mitra"}},
    {"TX_WEP_PANZER_NAME_TXT", {"Rocket launcher", "Lance-roquettes", "Raketenwerfer", "Lanzacohetes", "Lanciarazzi"}},
    {"TX_WEP_THOMPSON_NAME_TXT", {"Drum gun", "Mitraillette", "Trommel-MP", "Metralleta", "Mitraglietta"}},

    // ---- The in-game log ----
    {"TX_TUTORIAL_02_MAP_TXT", {"Press Tab for the map", "Tab : la carte", "Tab: Karte", "Tab: mapa", "Tab: mappa"}},
    {"TX_TUTORIAL_02_MAP_WIN32_TXT",
     {"Press Tab for the map", "Appuyez sur Tab pour la carte", "Tab drücken für die Karte",
      "Pulsa Tab para ver el mapa", "Premi Tab per la mappa"}},

    // ---- The first sector's pages and objectives ----
    {"TX_W1L1S01_LABEL_1_TXT",
     {"Autumn, somewhere behind the lines. The farmhouse lies beyond the yard wall.",
      "Automne, quelque part derrière les lignes. La ferme se trouve derrière le mur de la cour.",
      "Herbst, irgendwo hinter den Linien. Der Hof liegt hinter der Mauer.",
      "Otoño, tras las líneas. La granja está al otro lado del muro.",
      "Autunno, dietro le linee. La fattoria è oltre il muro del cortile."}},
    {"TX_W1L1S01_LABEL_2_TXT",
     {"A guard walks the yard. Reach the house, then deal with him.",
      "Un garde patrouille dans la cour. Atteignez la maison, puis occupez-vous de lui.",
      "Eine Wache geht im Hof auf und ab. Erreiche das Haus und schalte sie aus.",
      "Un guardia recorre el patio. Llega a la casa y luego encárgate de él.",
      "Una guardia pattuglia il cortile. Raggiungi la casa, poi occupati di lui."}},
    {"TX_W1L1S01_LABELEND_TXT",
     {"The farm is quiet again. The road north is open.", "La ferme est calme. La route du nord est ouverte.",
      "Auf dem Hof ist es still. Der Weg nach Norden ist frei.",
      "La granja está en calma. El camino al norte está libre.",
      "La fattoria è tranquilla. La strada a nord è libera."}},
    {"TX_W1L1S01_LABELMIDDLE_TXT",
     {"The door gives way. Inside, the house is dark.", "La porte cede. Dedans, la maison est sombre.",
      "Die Tür gibt nach. Drinnen ist es dunkel.", "La puerta cede. Dentro, la casa está a oscuras.",
      "La porta cede. Dentro, la casa è buia."}},
    {"TX_W1L1S01_ARTWORK_1_TXT",
     {"Sketch: the farmhouse at dusk", "Croquis : la ferme au crépuscule", "Skizze: der Hof in der Dämmerung",
      "Boceto: la granja al anochecer", "Schizzo: la fattoria al tramonto"}},
    {"TX_W1L1S01_ARTWORK_2_TXT",
     {"Sketch: the guard's round", "Croquis : la ronde du garde", "Skizze: die Runde der Wache",
      "Boceto: la ronda del guardia", "Schizzo: il giro della guardia"}},
    {"TX_W1L1S01_OBJECTIVE_1_TXT",
     {"Reach the yard of the farmhouse", "Atteindre la cour de la ferme", "Den Hof des Bauernhauses erreichen",
      "Llegar al patio de la granja", "Raggiungere il cortile della fattoria"}},
    {"TX_W1L1S01_OBJECTIVE_2_TXT",
     {"Neutralise the guard", "Neutraliser le garde", "Den Wachposten ausschalten", "Neutralizar al guardia",
      "Neutralizzare la guardia"}},
    {"TX_W1L1S01_OBJECTIVE_1_DONE_TXT",
     {"The yard is reached", "La cour est atteinte", "Der Hof ist erreicht", "Patio alcanzado", "Cortile raggiunto"}},
    {"TX_W1L1S01_OBJECTIVE_2_DONE_TXT",
     {"The guard is down", "Le garde est à terre", "Der Wachposten ist erledigt", "Guardia abatido",
      "Guardia abbattuta"}},
};
} // namespace

// Derives the list from the table rather than keeping a second one, so a row added to kWords shows
// up here with no other change. The ids come out in table order, and each of them can be passed to
// ContentText with an index from 0 to 4 to get a text that is not empty, since no wording in the
// table is.
const std::vector<std::string>& ContentTextIds()
{
    // Built on the first call and kept until the program ends. The language makes sure a
    // function's static is initialised once, even when several threads make the first call
    // together; later calls skip the lambda. Running it through a lambda lets the vector be filled
    // by a loop and still be const afterwards.
    static const std::vector<std::string> ids = []
    {
        // Filled in a local vector because the static one is const from the moment it exists. Each
        // push_back makes a std::string of its own from the row's pointer, so the finished list
        // doesn't point into the table.
        std::vector<std::string> all;
        for (const Words& words : kWords)
            all.push_back(words.id);
        // Becomes the initial value of the static vector; the lambda isn't run again after this.
        return all;
    }();
    // Hands out a reference to the one shared list, not a copy, so a caller may keep it or
    // iterators into it: the vector is const and is not rebuilt or resized later.
    return ids;
}

namespace
{
/// The UTF-8 text as Latin-1 bytes; a character past Latin-1 (or a broken sequence) becomes a
/// control byte, which has no glyph, so the set's check refuses it.
std::string Latin1(const char* utf8)
{
    // Grows by one byte for each character read, whether it converts or not, so the result is
    // never longer than the UTF-8 input, and an empty input gives an empty string. The bytes are
    // read below as unsigned char because plain char may be signed: 0xC3 would then be negative,
    // pass the test for less than 0x80 and be copied unconverted. The input must be a real,
    // zero-terminated string, as the loop ends only at the zero byte.
    std::string out;
    for (const auto* p = reinterpret_cast<const unsigned char*>(utf8); *p;)
    {
        // ASCII has the same value in UTF-8 and Latin-1, so these bytes are copied as they are.
        // That includes the line feeds in the credits text, which have to survive for its lines
        // and gaps to come out. The next test takes a two-byte sequence: a lead byte of the form
        // 110xxxxx followed by a continuation byte 10xxxxxx. Looking at p[1] stays inside the
        // string, since *p is not the terminator; if p[1] is the terminator, it fails the
        // continuation test.
        if (*p < 0x80)
            out += char(*p++);
        else if ((*p & 0xE0) == 0xC0 && (p[1] & 0xC0) == 0x80 && *p <= 0xC3)
        {
            // Joins the lead byte's low five bits and the second byte's low six into the
            // character's code. For "é", 0xC3 0xA9: 0xC3 & 0x1F is 3, shifted left by six gives
            // 0xC0; 0xA9 & 0x3F is 0x29; together 0xE9, the Latin-1 code of "é". For "¿", 0xC2
            // 0xBF gives 0x80 | 0x3F = 0xBF. The limit of 0xC3 on the lead byte keeps the result
            // within one byte: the largest is 0xC0 | 0x3F = 0xFF. With a lead of 0xC4 or more the
            // cast to char would drop the high bits and yield a different letter.
            out += char((*p & 0x1F) << 6 | (p[1] & 0x3F));
            // Both bytes of the sequence are used up. The loop's header has no step of its own, so
            // each branch must move p forward itself; one that didn't would loop for ever.
            p += 2;
        }
        else
        {
            // One marker for the whole character, not one per byte. The only control character the
            // table's texts use is the line feed, so 0x1F can't be confused with wording. A
            // typographic apostrophe or "œ" pasted into a row ends up here; write the plain "'" or
            // "oe" instead.
            out += '\x1F';
            // Steps past the byte that failed, then past any continuation bytes after it, so the
            // next round starts at a new character. "€" is 0xE2 0x82 0xAC: 0xE2 is marked and the
            // other two are skipped, leaving a single 0x1F. The terminator is no continuation
            // byte, so a sequence cut short at the end of the text stops the skipping there.
            for (++p; (*p & 0xC0) == 0x80; ++p)
            {
            }
        }
    }
    // No error is reported from here: a character that couldn't be converted shows only as the
    // 0x1F inside the returned text.
    return out;
}
} // namespace

// Finds the id's row, picks the language's wording and converts it on the spot. Nothing is cached,
// so each call searches and converts anew and returns a string the caller owns. For example,
// "TX_MENU_PAUSE_YES_TXT" with language 3 picks "Sí", stored as 0x53 0xC3 0xAD, and returns the
// two bytes 0x53 0xED.
std::string ContentText(const std::string& id, size_t language)
{
    // Must come before the table is indexed, as text[language] has no bounds check of its own. The
    // 5 is the length of Words::text and has to change with it. Since size_t is unsigned, a
    // negative index passed by mistake arrives as a huge number and is turned away here too.
    if (language >= 5)
        return std::string();
    // A plain search from the top that stops at the first match. The comparison is between a
    // std::string and a C string, so it compares the characters and not the addresses.
    for (const Words& words : kWords)
        if (id == words.id)
            return Latin1(words.text[language]);
    // Reached when no row has the id. As no wording in the table is empty, a caller can take an
    // empty result to mean an unknown id or language, not a text left blank.
    return std::string();
}
