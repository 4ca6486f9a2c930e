// Short (80 to 100 letters) and long samples of the languages the program
// speaks, plus German (a language it does not speak), a mixed text and texts
// under 80 letters, with what page and document detection must answer.
#pragma once

#include <string>
#include <vector>

namespace ingest_test {

// Rows are filled by position and all four members are strings, so swapping two values in a row
// still compiles and shows up only as a wrong expectation. Keep the member order and the rows in
// step.
struct LanguageSample {
    // A two-letter code such as "en". The German rows leave it empty although their text is long
    // enough, so an empty value does not always mean that the text was too short.
    std::string expected_page;      // "" when the page must have no language
    // A three-letter code such as "eng", not the two-letter form used for pages. The two answers
    // are separate expectations: German has "deu" here and nothing for the page, so a document's
    // language cannot be worked out from the page code alone. The codes are the "fra" and "deu"
    // forms, and the alternatives "fre" and "ger" would not compare equal to them.
    std::string expected_document;  // "" when the document must have none
    // A label written by hand, "short", "long" or "too short"; nothing here computes it from the
    // text. Whoever edits a text has to recount its letters and keep the label true.
    std::string size;
    // Holds non-ASCII letters, so in UTF-8 its size in bytes is larger than its number of letters
    // for Hindi, and slightly larger for accented Spanish or French. Lengths have to be counted in
    // letters, without spaces and punctuation. The first English row shows the gap: 87 letters,
    // but 107 characters with its spaces, comma and full stop.
    std::string text;
};

// English, Hindi, Spanish and French have two short and two long rows apiece, so a failure can be
// told apart as one of language or of length. The first short Spanish row has exactly 80 letters,
// counting the accented ones, so it pins the limit as inclusive: counting only ASCII letters would
// give 78 and no answer. In the mixed row the English and the Spanish half both reach 80 letters
// alone, so its empty answers come from the mixture and not from a lack of text.
inline const std::vector<LanguageSample>& language_samples() {
    // Built on the first call and kept until the program ends. Because the function is inline, the
    // test files that include this header share one table instead of having a copy each. The Hindi
    // rows fix what counts as a letter. The "too short" one has 85 code points in all but 66
    // without spaces and the final mark, so counting spaces would lift it over 80. The first short
    // one has about 95 with its vowel signs but only 59 without them, so leaving the signs out
    // would push it under the limit.
    static const std::vector<LanguageSample> samples = {
        {"en", "eng", "short",
         "The river flows slowly past the old mill, and the children play on its grassy banks every summer afternoon."},
        {"en", "eng", "short",
         "Photosynthesis lets green plants turn sunlight, water and carbon dioxide into sugar and the oxygen we breathe."},
        {"en", "eng", "long",
         "The river flows slowly past the old mill, and the children play on its grassy banks every summer afternoon. In the evening the farmers walk home along the narrow road, talking about the weather and the price of grain at the market. Nobody in the village remembers when the mill last turned, but everyone agrees that it once fed the whole valley. The schoolteacher tells her pupils that the water wheel was built more than two hundred years ago by a family of carpenters who came from the coast. Each spring the pupils visit the mill, draw the wheel in their notebooks and write a short story about the people who worked there."},
        {"en", "eng", "long",
         "Photosynthesis is the process by which green plants, algae and some bacteria capture the energy of sunlight and store it in chemical bonds. Inside the chloroplasts, light is absorbed by chlorophyll, and that energy is used to split water molecules, releasing oxygen as a by-product. The hydrogen and the energy carriers produced in these light reactions then drive the Calvin cycle, in which carbon dioxide from the air is fixed into simple sugars. These sugars feed the plant, build its cell walls and, through the food chain, nourish almost every other living thing on the planet."},
        {"hi", "hin", "short",
         "नदी पुराने गाँव के पास से धीरे धीरे बहती है और बच्चे हर शाम उसके किनारे पर खेलते हैं। शाम को किसान पतली सड़क से घर लौटते हैं।"},
        {"hi", "hin", "short",
         "प्रकाश संश्लेषण से हरे पौधे धूप, पानी और कार्बन डाइऑक्साइड को भोजन और ऑक्सीजन में बदलते हैं। यही भोजन सब जीवों तक पहुँचता है।"},
        {"hi", "hin", "long",
         "नदी पुराने गाँव के पास से धीरे धीरे बहती है और बच्चे हर शाम उसके किनारे पर खेलते हैं। शाम को किसान पतली सड़क से घर लौटते हैं और मौसम तथा बाज़ार में अनाज के भाव की बातें करते हैं। गाँव में किसी को याद नहीं कि चक्की आख़िरी बार कब चली थी, पर सब मानते हैं कि कभी उसी से पूरी घाटी का पेट भरता था। अध्यापिका अपने विद्यार्थियों को बताती हैं कि पानी का पहिया दो सौ साल से भी पहले बढ़ई के एक परिवार ने बनाया था जो समुद्र के किनारे से आया था। हर वसंत में बच्चे चक्की देखने जाते हैं, अपनी कॉपियों में पहिये का चित्र बनाते हैं और वहाँ काम करने वाले लोगों के बारे में एक छोटी कहानी लिखते हैं।"},
        {"hi", "hin", "long",
         "प्रकाश संश्लेषण वह प्रक्रिया है जिसके द्वारा हरे पौधे, शैवाल और कुछ जीवाणु सूर्य के प्रकाश की ऊर्जा को ग्रहण करके उसे रासायनिक बंधों में संचित करते हैं। हरितलवक के भीतर पर्णहरित प्रकाश को सोखता है और उस ऊर्जा से पानी के अणु टूटते हैं, जिससे ऑक्सीजन बाहर निकलती है। इन प्रकाश अभिक्रियाओं में बने हाइड्रोजन और ऊर्जा वाहक फिर केल्विन चक्र को चलाते हैं, जिसमें हवा की कार्बन डाइऑक्साइड सरल शर्कराओं में बदल जाती है। यही शर्कराएँ पौधे का पोषण करती हैं और खाद्य शृंखला के ज़रिये लगभग हर जीव तक पहुँचती हैं।"},
        {"es", "spa", "short",
         "El río fluye despacio junto al viejo molino y los niños juegan en sus orillas cada tarde de verano."},
        {"es", "spa", "short",
         "La fotosíntesis permite a las plantas verdes convertir la luz del sol, el agua y el dióxido de carbono en azúcar."},
        {"es", "spa", "long",
         "El río fluye despacio junto al viejo molino y los niños juegan en sus orillas cada tarde de verano. Al anochecer los campesinos vuelven a casa por el camino estrecho, hablando del tiempo y del precio del grano en el mercado. Nadie en el pueblo recuerda cuándo giró el molino por última vez, pero todos están de acuerdo en que antes alimentaba a todo el valle. La maestra cuenta a sus alumnos que la rueda de agua fue construida hace más de doscientos años por una familia de carpinteros que llegó desde la costa. Cada primavera los alumnos visitan el molino, dibujan la rueda en sus cuadernos y escriben un cuento breve sobre las personas que trabajaron allí."},
        {"es", "spa", "long",
         "La fotosíntesis es el proceso mediante el cual las plantas verdes, las algas y algunas bacterias capturan la energía de la luz solar y la almacenan en enlaces químicos. Dentro de los cloroplastos, la clorofila absorbe la luz y esa energía se usa para romper moléculas de agua, liberando oxígeno como subproducto. El hidrógeno y los portadores de energía producidos en estas reacciones luminosas impulsan después el ciclo de Calvin, en el que el dióxido de carbono del aire se fija en azúcares sencillos. Estos azúcares alimentan a la planta y, a través de la cadena alimentaria, a casi todos los demás seres vivos."},
        {"fr", "fra", "short",
         "La rivière coule lentement près du vieux moulin et les enfants jouent sur ses rives chaque après-midi d'été."},
        {"fr", "fra", "short",
         "La photosynthèse permet aux plantes vertes de transformer la lumière, l'eau et le gaz carbonique en sucre."},
        {"fr", "fra", "long",
         "La rivière coule lentement près du vieux moulin et les enfants jouent sur ses rives chaque après-midi d'été. Le soir, les paysans rentrent chez eux par le chemin étroit en parlant du temps qu'il fait et du prix du grain au marché. Personne au village ne se souvient de la dernière fois où le moulin a tourné, mais tout le monde s'accorde à dire qu'il nourrissait autrefois toute la vallée. L'institutrice raconte à ses élèves que la roue à aubes a été construite il y a plus de deux cents ans par une famille de charpentiers venue de la côte. Chaque printemps, les élèves visitent le moulin, dessinent la roue dans leurs cahiers et écrivent une petite histoire sur les gens qui y travaillaient."},
        {"fr", "fra", "long",
         "La photosynthèse est le processus par lequel les plantes vertes, les algues et certaines bactéries captent l'énergie de la lumière du soleil et la stockent dans des liaisons chimiques. À l'intérieur des chloroplastes, la chlorophylle absorbe la lumière, et cette énergie sert à briser des molécules d'eau, ce qui libère de l'oxygène. L'hydrogène et les transporteurs d'énergie produits par ces réactions lumineuses alimentent ensuite le cycle de Calvin, au cours duquel le dioxyde de carbone de l'air est fixé sous forme de sucres simples. Ces sucres nourrissent la plante et, par la chaîne alimentaire, presque tous les autres êtres vivants."},
        {"", "deu", "short",
         "Der Fluss fließt langsam an der alten Mühle vorbei, und die Kinder spielen jeden Sommernachmittag an seinen Ufern."},
        {"", "deu", "long",
         "Der Fluss fließt langsam an der alten Mühle vorbei, und die Kinder spielen jeden Sommernachmittag an seinen grasigen Ufern. Am Abend gehen die Bauern auf der schmalen Straße nach Hause und sprechen über das Wetter und den Preis des Getreides auf dem Markt. Niemand im Dorf erinnert sich, wann sich die Mühle zuletzt gedreht hat, aber alle sind sich einig, dass sie einst das ganze Tal ernährt hat. Die Lehrerin erzählt ihren Schülern, dass das Wasserrad vor mehr als zweihundert Jahren von einer Zimmermannsfamilie gebaut wurde, die von der Küste kam."},
        {"", "", "long",
         "The river flows slowly past the old mill, and the children play on its grassy banks every summer afternoon. In the evening the farmers walk home along the narrow road. El río fluye despacio junto al viejo molino y los niños juegan en sus orillas cada tarde de verano. Al anochecer los campesinos vuelven a casa por el camino estrecho."},
        // Under 80 letters: no answer, whatever the language.
        {"", "", "too short", "नदी पुराने गाँव के पास से धीरे धीरे बहती है और बच्चे हर शाम उसके किनारे पर खेलते हैं।"},
        {"", "", "too short", "The cat sat on the warm mat by the door."},
        {"", "", "too short", "El gato duerme junto a la puerta."},
    };
    // The reference stays valid for the rest of the program, so a test may keep references to
    // single rows. The table is const, so no test can change what another one reads.
    return samples;
}

}  // namespace ingest_test
