/* The configuration-image parser: sub-packet table and entry loader. */
#ifndef CONFIG_PARSER_H
#define CONFIG_PARSER_H
#include "CfgParser.h"
#include "CoreParser.h"
#endif
