// The "KOrder" module of the data server: procedure "BufferedExec" answers
// every request of the orders client from the parts catalogue in the
// server's data folder (server/orders_catalogue.h).
//
// The call's values are [ClientID (64-bit), request name, the request's
// values...]; the input block is a memory book whose sheet 0 holds the
// request's rows; the answer block is a memory book whose sheets are found
// by name. Every answer carries the sheet "Common" and every sheet the
// request names, empty when there are no rows.
//
// The customer is the one the connection logged in as with USERLOGIN: a
// request whose ClientID is not that customer's gets its sheets empty and
// the refusal in "Common". Business refusals (over stock, reserving locked,
// a package that is not the customer's) answer True with the refusal text
// in the answer's cells. A request the module cannot serve as sent (an
// unknown name, a value missing, of the wrong kind or outside the range of
// the field it stands for, an input block that is no book, more than the
// settings' bounds allow) answers True with its sheets empty and the
// refusal in the information line of "Common" (row 0, column 11), and
// changes nothing. False means the server could not carry the request out
// at all, and the client then reconnects and sends it once more.
//
// Module settings (version, site, message, restriction flags, the bounds
// of packages, lines and pieces per customer) are read from "orders.conf"
// in the data folder when it exists, "name = value" lines (see
// server/orders.conf.example).
#pragma once

#include <string>

#include "network/data_server.h"

namespace qx {

// Registers the module under the name "KOrder" over the catalogue in
// dataFolder, loading the sample catalogue when the folder holds none. A
// deployment offers it only when its settings say "module = KOrder". A
// request the catalogue fails to serve is written to log.
void RegisterOrdersModule(const std::string& dataFolder, TQXServerLog log);

}  // namespace qx
